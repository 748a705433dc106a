// The headers every test program includes, parsed once for all of them
// (tests/CMakeLists.txt); this file itself holds nothing.
