/* display_mode.exe WIDTH HEIGHT FILE: changes the display mode the way a user's change of
 * screen resolution does (in a Wine virtual desktop, which can take any mode), then writes to
 * FILE where the program's main window stood before and where it stands once it has had time
 * to answer: "RESULT LEFT TOP LEFT TOP", RESULT being ChangeDisplaySettingsExW's, or "no
 * window". Then it ends that program, which ignores every close. Exit status 1 when there is
 * no such window. A file rather than standard output: a program that Wine 10's explorer starts
 * in a desktop does not write to explorer's. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    HWND form = NULL;
    RECT before, after;
    DEVMODEW mode;
    LONG result;
    DWORD pid = 0;
    HANDLE process;
    int i;
    FILE* out;
    if (argc != 4) {
        fputs("usage: display_mode.exe WIDTH HEIGHT FILE\n", stderr);
        return 2;
    }
    out = fopen(argv[3], "w");
    if (out == NULL) {
        return 2;
    }
    /* Shown, not only made: the program places its window while it is still hidden. */
    for (i = 0; i < 100; ++i) {
        form = FindWindowW(L"VelmoraForm", L"Form1");
        if (form != NULL && IsWindowVisible(form)) {
            break;
        }
        form = NULL;
        Sleep(100);
    }
    if (form == NULL || !GetWindowRect(form, &before)) {
        fputs("no window\n", out);
        fclose(out);
        return 1;
    }
    ZeroMemory(&mode, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = (DWORD)atoi(argv[1]);
    mode.dmPelsHeight = (DWORD)atoi(argv[2]);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    result = ChangeDisplaySettingsExW(NULL, &mode, NULL, 0, NULL);
    /* WM_DISPLAYCHANGE has been sent by now; the answer is waited for, on a loaded machine
     * too, and a window that never moves is reported where it stayed. */
    for (i = 0; i < 200; ++i) {
        GetWindowRect(form, &after);
        if (after.left != before.left || after.top != before.top) {
            break;
        }
        Sleep(50);
    }
    fprintf(out, "%ld %ld %ld %ld %ld\n", result, before.left, before.top, after.left, after.top);
    fclose(out);
    GetWindowThreadProcessId(form, &pid);
    process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (process != NULL) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
    return 0;
}
