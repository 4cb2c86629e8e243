#include "FileChooser.h"

#include <commdlg.h>

#include <deque>

namespace {

std::deque<std::string>& Queued()
{
    static std::deque<std::string> queued;
    return queued;
}

}  // namespace

void QueueFileChoice(const std::string& path)
{
    Queued().push_back(path);
}

std::string ChooseFile(HWND owner, const FileChoice& choice)
{
    if (!Queued().empty()) {
        std::string path = Queued().front();
        Queued().pop_front();
        return path;
    }
    // The filter's "|" become the NULs the dialog reads.
    std::string filter = choice.filter;
    for (char& c : filter) {
        if (c == '|')
            c = '\0';
    }
    char file[MAX_PATH] = "";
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
