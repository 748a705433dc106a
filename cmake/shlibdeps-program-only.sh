#!/bin/sh
# dpkg-shlibdeps for CPack's DEB generator (cmake/CPackProject.cmake), with
# the modules the program opens at run time (lib/tilvane/) left out: the
# libraries they link are recommended, not required, so the program installs
# and runs without them.
for arg do
    shift
    case $arg in
        */lib/tilvane/*) ;;
        *) set -- "$@" "$arg" ;;
    esac
done
exec dpkg-shlibdeps "$@"
