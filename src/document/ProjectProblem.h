#pragma once
// What went wrong with a project file, kept as data so the window can say it
// in Chinese and the command line in the user's language.

#include <QString>

namespace tilvane::document {

struct ProjectProblem {
    enum class Action { Open, Save };
    enum class Fault {
        None,
        // Opening
        NoFile,          // nothing at the path
        NotAFile,        // a folder, a device, a pipe
        CannotRead,      // the system refused (errorNumber)
        NoZipLibrary,    // libzip could not be loaded (libraryDetail)
        NotAZip,         // not a ZIP archive at all
        DamagedZip,      // the archive's structure is inconsistent (libraryDetail)
        TooManyEntries,  // more entries or a larger directory than a project has
        UnsupportedZip,  // ZIP64, which no project needs
        NotAProject,     // a ZIP without the mimetype entry saying application/x-tilvane
        MissingEntry,    // subject: the entry
        EntryTooLarge,   // subject: the entry; value: the limit
        PictureTooLarge, // the picture beyond 256 MB
        DamagedEntry,    // subject: the entry; libraryDetail: why
        UnreadableEntry, // subject: the entry, encrypted or compressed another way
        BadJson,         // value: the byte offset; libraryDetail: the parser's words
        NewerFormat,     // value: the file's format number
        MissingValue,    // subject: the field ("texts[1].font.weight")
        BadValue,        // subject: the field; value: what it holds
        TextCount,       // value: the texts in the file; subject: the texts an avatar has
        NotAPicture,     // subject: the picture's entry (saving: none)
        // Saving
        NoFolder,        // the folder does not exist
        IsFolder,        // a folder has the file's name
        CannotWrite,     // the system refused (errorNumber)
        CannotMake,      // the archive or the thumbnail could not be made (libraryDetail)
        CannotKeep,      // a value the file cannot hold so that it reads back the same (subject: the field, if known)
    };

    Action action = Action::Open;
    Fault fault = Fault::None;
    QString path;          // the project file
    QString subject;       // an entry or a field, as named in the file
    QString value;         // a value or a number, as found
    int errorNumber = 0;   // errno, for CannotRead and CannotWrite
    QString libraryDetail; // libzip's, the loader's or the JSON parser's words: English messages only

    bool ok() const { return fault == Fault::None; }
};

// One sentence that names the file and what is wrong with it: in Chinese for
// the window, or in the command line's language (isChineseLocale()).
QString describe(const ProjectProblem &problem, bool chinese = true);

} // namespace tilvane::document
