/* show_window.exe minimize|restore: minimises the program's main window the way a tool does
 * (ShowWindow from another process), or brings it back. Exit status 1 when there is no such
 * window. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    HWND form;
    int command;
    if (argc != 2 || (strcmp(argv[1], "minimize") != 0 && strcmp(argv[1], "restore") != 0)) {
        fputs("usage: show_window.exe minimize|restore\n", stderr);
        return 2;
    }
    form = FindWindowW(L"VelmoraForm", L"Form1");
    if (form == NULL) {
        fputs("show_window: no window Form1\n", stderr);
        return 1;
    }
    command = strcmp(argv[1], "minimize") == 0 ? SW_MINIMIZE : SW_RESTORE;
    /* Asynchronous: the program's thread carries it out, as it does a tool's request. */
    ShowWindowAsync(form, command);
    printf("%s\n", argv[1]);
    return 0;
}
