/*
 * Turns a FileChoice into one modal call of the Windows common dialogs, save or open, and returns
 * the path from a local buffer, or an empty string when the call returns FALSE.
 */
#include "FileChooser.h"

#include <commdlg.h>

std::string ChooseFile(HWND owner, const FileChoice& choice)
{
    // The filter's "|" become the NULs the dialog reads.
    std::string filter = choice.filter;
    for (char& c : filter) {
        if (c == '|')
            c = '\0';
    }
    char file[MAX_PATH] = "";
    // A longer proposed name is cut to MAX_PATH - 1 characters, and the copy always ends with a
    // NUL.
    lstrcpynA(file, choice.initialName.c_str(), sizeof file);
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    dialog.lpstrDefExt = choice.defaultExtension;
    dialog.lpstrTitle = choice.title;
    dialog.Flags = choice.flags;
    BOOL ok = choice.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
    return ok ? std::string(file) : std::string();
}
