/* window_region.exe CLASS FILE: writes to FILE the window region, as Windows holds it, of the
 * first visible top-level window of that window class: its rectangles "l,t,r,b" on one line,
 * or "no region" / "no window". What the X server is given for it is read on the X side; the
 * two are compared to tell the program's outline from Wine's rendering of it. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    HWND window = NULL;
    HRGN region;
    RGNDATA* data;
    DWORD size, i;
    FILE* out;
    int n;
    if (argc != 3) {
        fputs("usage: window_region.exe CLASS FILE\n", stderr);
        return 2;
    }
    out = fopen(argv[2], "w");
    if (out == NULL) {
        return 2;
    }
    for (n = 0; n < 50; ++n) {
        window = FindWindowA(argv[1], NULL);
        if (window != NULL && IsWindowVisible(window)) {
            break;
        }
        window = NULL;
        Sleep(100);
    }
    region = CreateRectRgn(0, 0, 0, 0);
    if (window == NULL || GetWindowRgn(window, region) == ERROR) {
        fputs(window == NULL ? "no window\n" : "no region\n", out);
        fclose(out);
        return 1;
    }
    size = GetRegionData(region, 0, NULL);
    data = (RGNDATA*)malloc(size);
    if (data == NULL || GetRegionData(region, size, data) != size) {
        fputs("no region\n", out);
        fclose(out);
        return 1;
    }
    for (i = 0; i < data->rdh.nCount; ++i) {
        const RECT* r = (const RECT*)data->Buffer + i;
        fprintf(out, "%s%ld,%ld,%ld,%ld", i ? " " : "", r->left, r->top, r->right, r->bottom);
    }
    fputs("\n", out);
    fclose(out);
    free(data);
    DeleteObject(region);
    return 0;
}
