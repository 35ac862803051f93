/* client_size.exe CLASS FILE: writes to FILE "WIDTH HEIGHT" of the client area, as Windows
 * reckons it, of the first visible top-level window of that window class (the About dialog's
 * is "#32770"), or "no window" after 5 s. What X shows of a Wine window may be larger than
 * its client area (Wine 10 frames a scaled window with 96-dpi metrics), so the program's own
 * size is read here. Exit status 1 when there is no such window. */
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
    HWND window = NULL;
    RECT client;
    FILE* out;
    int i;
    if (argc != 3) {
        fputs("usage: client_size.exe CLASS FILE\n", stderr);
        return 2;
    }
    out = fopen(argv[2], "w");
    if (out == NULL) {
        return 2;
    }
    for (i = 0; i < 50; ++i) {
        window = FindWindowA(argv[1], NULL);
        if (window != NULL && IsWindowVisible(window)) {
            break;
        }
        window = NULL;
        Sleep(100);
    }
    if (window == NULL || !GetClientRect(window, &client)) {
        fputs("no window\n", out);
        fclose(out);
        return 1;
    }
    fprintf(out, "%ld %ld\n", client.right - client.left, client.bottom - client.top);
    fclose(out);
    return 0;
}
