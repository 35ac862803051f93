// Our INI reader against the system's: every file of the table is read through
// GetPrivateProfileStringA and through IniProfileStore, and the answers must be the same; then
// the store's file side on Windows. Run
// under Wine by the Windows stage; one "PASS name" or "FAIL name: why" line per file, and a
// "NOTE" line for each known difference, which does not count.
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini/ini_file.hpp"
#include "platform/ini/ini_profile.hpp"
#include "platform/ini/ini_system.hpp"

namespace {

using Query = std::pair<std::string, std::string>;  // section, key

// One row of the table: a file's bytes and the questions put to both readers. The content is a
// std::string, so it can hold NUL bytes and keeps its exact length. A row that leaves out the last
// value gets the default capacity.
struct Case {
    const char* name;
    std::string content;
    std::vector<Query> queries;
    DWORD capacity = 511;  // what the program asks for
};

// Most rows ask for all three keys even when the file lacks some of them, so the answer for an
// absent key is compared too: "plain" holds WINDOW alone, and COUNT and NAME must come back empty
// from both readers.
const std::vector<Query> kUsual = {{"Inf", "WINDOW"}, {"Inf", "COUNT"}, {"Inf", "NAME"}};

// The letters run through the alphabet and start again, so a value cut one character too early or
// too late ends in a different letter: 26 characters end in z, 27 in a.
std::string longText(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += static_cast<char>('a' + i % 26);
    }
    return s;
}

// The long rows sit around the capacity of 511, where 510 characters and the terminator just fit:
// 509 and 510 come back whole, 511 and 600 are cut. Quotes add two characters in the file, so the
// quoted 509 is 511 long before they are stripped, which shows whether stripping comes before
// cutting. A capacity of 1 has room for the terminator alone.
std::vector<Case> cases() {
    using namespace std::string_literals;
    // Rows with a NUL inside need the s suffix: a plain literal would be converted as a C string
    // and end at its first NUL. The split literal in "dos_end_of_file" keeps the digit 2 from
    // being read as part of the hex escape before it.
    return {
        {"plain", "[Inf]\nWINDOW=3\n", kUsual},
        {"blank_before_number", "[Inf]\nWINDOW= 3\nCOUNT=  2\n", kUsual},
        {"crlf", "[Inf]\r\nWINDOW= 2\r\nCOUNT= 1\r\n", kUsual},
        {"mixed_line_ends", "[Inf]\r\nWINDOW= 2\nCOUNT= 1\r\nNAME=x\n", kUsual},
        {"section_case", "[iNF]\nWindow=5\ncount=1\n", {{"Inf", "WINDOW"}, {"INF", "count"}}},
        {"query_blanks", "[Inf]\nWINDOW=5\n", {{" inf ", "window "}, {"\tInf", " WINDOW"}}},
        {"blanks_around_key", "[Inf]\n\t WINDOW \t=\t 4 \t\nCOUNT =1\n", kUsual},
        {"blanks_before_header", "  [Inf]  \nWINDOW=4\n", kUsual},
        {"blanks_inside_brackets", "[ Inf\t]\nWINDOW=4\n", kUsual},
        {"bracket_inside_section", "[Inf] x]\nWINDOW=4\n[Inf]y]\nCOUNT=1\n",
         {{"Inf", "WINDOW"}, {"Inf] x", "WINDOW"}, {"Inf]y", "COUNT"}}},
        {"name_alone", "[Inf]\nWINDOW\nWINDOW=4\n COUNT \nCOUNT=1\n", kUsual},
        {"lines_ended_by_cr", "[Inf]\rWINDOW=1\rCOUNT=2\r", kUsual},
        {"comment_keys", "[Inf]\n;WINDOW=9\n#COUNT=1\n", {{"Inf", ";WINDOW"}, {"Inf", "#COUNT"}}},
        {"nul_ends_value", "[Inf]\nWINDOW=3\0junk\nNAME=\"x\"\0y\nCOUNT=\"1\0\"\n"s, kUsual},
        {"no_final_newline", "[Inf]\nCOUNT=1\nWINDOW=5", kUsual},
        {"cr_at_end", "[Inf]\r\nWINDOW=5\r", kUsual},
        {"lone_cr_inside", "[Inf]\nWINDOW=1\rCOUNT=2\nNAME=x\r\r\n", kUsual},
        {"utf8_bom", "\xEF\xBB\xBF[Inf]\nWINDOW=1\n", kUsual},
        {"bom_only", "\xEF\xBB\xBF", kUsual},
        {"comments", "[Inf]\n; WINDOW=9\n  # COUNT=8\n;\nWINDOW=2\n", kUsual},
        {"comment_before_section", "; top\n[Inf]\nWINDOW=2\n", kUsual},
        {"blank_lines", "\n\n[Inf]\n\n \t\n\r\nWINDOW=3\n\n", kUsual},
        {"other_sections", "[Other]\nWINDOW=7\n\n[Inf]\nWINDOW=3\n[More]\nCOUNT=6\n",
         {{"Inf", "WINDOW"}, {"Inf", "COUNT"}, {"Other", "WINDOW"}, {"More", "COUNT"}}},
        {"key_before_any_section", "WINDOW=1\n[Inf]\nCOUNT=1\n", kUsual},
        {"duplicate_key", "[Inf]\nWINDOW=1\nwindow=2\nWINDOW=3\n", kUsual},
        {"duplicate_section_key_in_second", "[Inf]\nCOUNT=1\n[INF]\nWINDOW=3\n", kUsual},
        {"duplicate_section_key_in_both", "[Inf]\nWINDOW=1\n[Inf]\nWINDOW=3\nCOUNT=2\n", kUsual},
        {"longer_and_shorter_keys", "[Inf]\nWINDOWS=1\nWIN=2\nCOUNT=3\n", kUsual},
        {"unclosed_header", "[Other]\n[Inf\nWINDOW=3\n", {{"Inf", "WINDOW"}, {"Other", "WINDOW"}}},
        {"text_after_header", "[Inf] ; mine\nWINDOW=3\n", kUsual},
        {"inner_blanks_kept", "[Inf]\nNAME=  a  b  \n", kUsual},
        {"key_with_blank", "[Inf]\nMY KEY=1\n", {{"Inf", "MY KEY"}, {"Inf", "MY"}}},
        {"equals_in_value", "[Inf]\nNAME=a=b\nWINDOW==3\n", kUsual},
        {"empty_key_name", "[Inf]\n=5\nWINDOW=1\n", kUsual},
        {"double_quotes", "[Inf]\nNAME= \" a b \" \n", kUsual},
        {"single_quotes", "[Inf]\nNAME='x'\nWINDOW=\"3\"\n", kUsual},
        {"one_pair_of_quotes", "[Inf]\nNAME=\"\"x\"\"\n", kUsual},
        {"mismatched_quotes", "[Inf]\nNAME=\"x'\nWINDOW='3\"\n", kUsual},
        {"lone_quote", "[Inf]\nNAME=\"\nWINDOW='\n", kUsual},
        {"empty_quotes", "[Inf]\nNAME=\"\"\nWINDOW=''\n", kUsual},
        {"quote_inside", "[Inf]\nNAME=a\"b\"\nWINDOW=\"a\"b\n", kUsual},
        {"blanks_only_value", "[Inf]\nWINDOW=   \nCOUNT=\t\n", kUsual},
        {"empty_value", "[Inf]\nWINDOW=\nCOUNT=1\n", kUsual},
        {"missing_section", "[Other]\nWINDOW=1\n", kUsual},
        {"empty_file", "", kUsual},
        {"nul_bytes_elsewhere", "[Inf]\n\0junk\0=\0\nWINDOW=3\n\0"s, kUsual},
        {"dos_end_of_file", "[Inf]\nWINDOW=3\x1a\nCOUNT=\x1a" "2\n", kUsual},
        {"form_feed_and_vertical_tab", "[Inf]\nWINDOW=\f3\v\nCOUNT=\v2\f\n", kUsual},
        {"long_value_600", "[Inf]\nNAME=" + longText(600) + "\n", kUsual},
        {"long_value_511", "[Inf]\nNAME=" + longText(511) + "\n", kUsual},
        {"long_value_510", "[Inf]\nNAME=" + longText(510) + "\n", kUsual},
        {"long_value_509", "[Inf]\nNAME=" + longText(509) + "\n", kUsual},
        {"long_quoted_511", "[Inf]\nNAME=\"" + longText(511) + "\"\n", kUsual},
        {"long_quoted_510", "[Inf]\nNAME=\"" + longText(510) + "\"\n", kUsual},
        {"long_quoted_509", "[Inf]\nNAME=\"" + longText(509) + "\"\n", kUsual},
        {"long_key_line", "[Inf]\n" + longText(5000) + "=1\nWINDOW=2\n", kUsual},
        {"small_buffer", "[Inf]\nNAME=abcdef\n", kUsual, 4},
        {"buffer_of_one", "[Inf]\nNAME=abcdef\n", kUsual, 1},
        {"written_by_the_program",
         "[Inf]\r\nWINDOW= 2\r\nCOUNT= 2\r\nPOWER= 1\r\nEFFECT= 2\r\nXPOS= 6960\r\n"
         "YPOS=-300\r\n",
         {{"Inf", "WINDOW"}, {"Inf", "COUNT"}, {"Inf", "POWER"}, {"Inf", "EFFECT"},
          {"Inf", "XPOS"}, {"Inf", "YPOS"}}},
    };
}

// Differences we know of and keep; each is printed, none counts.
std::vector<Case> knownDifferences() {
    return {
        // The system decodes UTF-16 files; the program never writes one.
        {"utf16_file", std::string("\xFF\xFE[\0I\0n\0f\0]\0\n\0W\0I\0N\0D\0O\0W\0=\0003\0\n\0", 34),
         {{"Inf", "WINDOW"}}},
        // After a UTF-8 BOM the system decodes UTF-8 and answers in the ANSI code page; we hand
        // out the bytes. Every value the program writes is ASCII.
        {"utf8_bom_non_ascii", "\xEF\xBB\xBF[Inf]\nNAME=caf\xC3\xA9\n", {{"Inf", "NAME"}}},
    };
}

// The path the system returns ends in a backslash, so callers append a name to it directly. The
// count leaves out the terminator.
std::string tempFolder() {
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    return std::string(folder, n);
}

// Writes the bytes exactly as given, with no translation of line ends, and replaces a file already
// there. The path goes through the ANSI call, unlike the paths handed to readAll, which are UTF-8.
bool put(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD done = 0;
    // A short write counts as a failure too; otherwise the readers would be compared on a file
    // that is not the one in the table.
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                    done == bytes.size();
    // The handle was opened without any sharing, so it has to be closed before a reader can open
    // the file.
    CloseHandle(h);
    return ok;
}

// Makes bytes fit for one line of the report: at most the first 40 are shown, those outside
// printable ASCII as \xHH, and a longer text gets its full size at the end. 600 letters give 40 of
// them and "...(600)".
std::string shown(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 40)) {
        // Bytes from 0x80 up take the hex branch whether char is signed or not: as negative values
        // they fail the first test, as large ones the second.
        if (c >= 0x20 && c < 0x7f) {
            out += c;
        } else {
            char hex[8];
            // Without the cast a negative char would be widened with its sign, and 0xE9 would
            // print as FFFFFFE9 instead of E9.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return s.size() > 40 ? out + "...(" + std::to_string(s.size()) + ")" : out;
}

// What a reader returned: its count and as many bytes of the buffer as that count names, so a NUL
// inside the text takes part in the comparison.
struct Answer {
    DWORD count;
    std::string text;
    bool operator==(const Answer& o) const { return count == o.count && text == o.text; }
};

// Both readers on one file; the first disagreement, or empty.
std::string compare(const Case& c, const std::string& path) {
    velmora::platform::ini::IniProfileStore ours;
    for (const auto& [section, key] : c.queries) {
        // One byte more than the readers are told about, and filled with '#': the byte after the
        // text can be read even for a count equal to the capacity, and a terminator that was not
        // written shows up as '#'.
        std::vector<char> a(c.capacity + 1, '#');
        std::vector<char> b(c.capacity + 1, '#');
        // The path has to be a full one, since the system looks for a bare file name in the
        // Windows folder. With an empty default, an absent key and an empty value both answer 0.
        const DWORD na = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", a.data(),
                                                  c.capacity, path.c_str());
        const DWORD nb = static_cast<DWORD>(
            ours.readString(path, section, key, b.data(), c.capacity));
        const Answer system{na, std::string(a.data(), na)};
        const Answer mine{nb, std::string(b.data(), nb)};
        // Besides count and text, the byte right after the text must agree, which is the
        // terminator. For "abcdef" and a capacity of 4 the system returns 3 and "abc", with the
        // NUL at index 3. Bytes further on are not compared.
        if (!(system == mine) || a[na] != b[nb]) {
            return "[" + section + "] " + key + ": system " + std::to_string(na) + " [" +
                   shown(system.text) + "], ours " + std::to_string(nb) + " [" +
                   shown(mine.text) + "]";
        }
    }
    return {};
}

// With a length of -1 the system counts the terminator as well, so "abc" gives n = 4 and the last
// resize drops it to 3. When the conversion fails n is 0; the string then starts with one
// character, so that the same resize leaves it empty instead of underflowing.
std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

// Returns at most the first 64 KiB. A file that cannot be opened gives "(missing)", while an empty
// one gives an empty string, so callers also use this to ask whether a file exists.
std::string readAll(const std::string& utf8Path) {
    HANDLE h = CreateFileW(wide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return "(missing)";
    }
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    bytes.resize(got);
    return bytes;
}

// How many names in the folder start with `prefix`.
int countNames(const std::string& folder, const std::string& prefix) {
    // The pattern also matches the prefix itself: a folder with velmora.ini alone gives 1, and a
    // velmora.ini.tmp-... beside it makes 2.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(wide(folder + "\\" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int n = 0;
    // The opening call has already delivered the first match, so it is counted before the next one
    // is asked for.
    do {
        ++n;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return n;
}

// The store on Windows: a folder name outside the ANSI code page, the replacement through a
// temporary file, a read-only file left alone, and the leftovers of a writer that is gone.
std::string storeOnWindows() {
    // The store takes its paths as UTF-8; the direct system calls here pass the same string
    // through wide(), so both sides name the same folder.
    const std::string folder = tempFolder() + "snow-\xE9\x9B\xAA";  // snow-雪
    // The result is not looked at, because the folder may remain from a run that returned early. A
    // velmora.ini left in it is deleted below, since the expected content assumes a new file.
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    const std::string file = folder + "\\velmora.ini";
    DeleteFileW(wide(file).c_str());
    velmora::platform::ini::IniProfileStore store;
    if (!store.canWrite(file)) {
        return "a writable folder was taken for read-only";
    }
    // The second write has to carry over the key written by the first. The blank in " 2" belongs
    // to the value as written and must appear in the file.
    if (!store.writeString(file, "Inf", "WINDOW", " 2") ||
        !store.writeString(file, "Inf", "XPOS", "-300")) {
        return "the write failed: " + store.lastError();
    }
    if (readAll(file) != "[Inf]\nWINDOW= 2\nXPOS=-300\n") {
        return "the file holds [" + shown(readAll(file)) + "]";
    }
    char buffer[511];
    // Reading drops the blank that the file keeps: "WINDOW= 2" answers with one character, '2'.
    if (store.readString(file, "Inf", "WINDOW", buffer, sizeof buffer) != 1 || buffer[0] != '2') {
        return "WINDOW did not read back";
    }
    if (countNames(folder, "velmora.ini") != 1) {
        return "a temporary file was left";
    }
    // The attribute is taken off again before the outcome is judged, because Windows does not
    // delete a read-only file and the cleanup at the end would fail.
    SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY);
    const bool refused = !store.writeString(file, "Inf", "WINDOW", " 3");
    SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    // Refusing is not enough: the content must also be what it was before the attempt.
    if (!refused || readAll(file) != "[Inf]\nWINDOW= 2\nXPOS=-300\n") {
        return "a read-only file was replaced";
    }
    // Leftovers: of a process that is gone (no process has an id that is not a multiple of
    // four), and of this one, which still runs.
    const std::string gone = file + ".tmp-4093-0";
    // The names carry the writer's process id and then a number. 4093 is 4 * 1023 + 1, so it
    // belongs to no process, while this one's id is in use as long as the test runs.
    const std::string mine = file + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-99";
    for (const std::string& name : {gone, mine}) {
        HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        // Closed at once, since a handle open without sharing would itself keep the file from
        // being removed.
        CloseHandle(h);
    }
    store.removeLeftovers(file);
    // Both outcomes are read before the cleanup, which would otherwise destroy the evidence, and
    // reported after it. The file of this process is empty, so it reads as an empty string and not
    // as "(missing)".
    const bool goneRemoved = readAll(gone) == "(missing)";
    const bool mineKept = readAll(mine) != "(missing)";
    DeleteFileW(wide(mine).c_str());
    DeleteFileW(wide(file).c_str());
    RemoveDirectoryW(wide(folder).c_str());
    if (!goneRemoved || !mineKept) {
        return "leftovers: the dead writer's file " + std::string(goneRemoved ? "went" : "stayed") +
               ", the running one's " + (mineKept ? "stayed" : "went");
    }
    return {};
}

// The journal on Windows: a file that an in-place write left half done is finished from it,
// under the lock, and the journal goes; new files get CR LF, existing ones keep LF.
std::string journalOnWindows() {
    namespace file = velmora::platform::ini::file;
    const std::string folder = tempFolder() + "velmora-journal";
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    const std::string target = folder + "\\velmora.ini";
    velmora::platform::ini::IniProfileStore store;
    // The folder does not exist yet and is two levels deep; makeFolderFor has to create it before
    // the journal can be put there.
    store.setJournalFolder(folder + "\\state\\Velmora");
    const std::string journal = store.journalFor(target);
    const std::string old = "[Inf]\r\nWINDOW= 1\r\n[Mine]\r\nkeep=me\r\n";
    const std::string fresh = "[Inf]\r\nWINDOW= 12345\r\nCOUNT= 2\r\n[Mine]\r\nkeep=me\r\n";
    // Old and new text agree in their first 12 bytes ("[Inf]", CR LF, "WINDO"), so this is the old
    // text of 35 bytes followed by 14 NULs. The file already has the 49 bytes of the new text but
    // not yet its content.
    const std::string half =
        fresh.substr(0, 12) + old.substr(12) + std::string(fresh.size() - old.size(), '\0');
    // Holds the first failure. The steps below set it instead of returning, so the cleanup at the
    // end runs whatever went wrong.
    std::string why;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the journal's path begins with the folder that was set.
    if (journal.rfind(folder + "\\state\\Velmora\\", 0) != 0) {
        why = "the journal lies at " + journal;
    } else if (!file::makeFolderFor(journal) || !put(target, half) ||
               !put(journal, file::journalText(target, old, fresh))) {
        why = "could not set up the journal";
    } else {
        store.recover(target);
        // The whole text must match, including the [Mine] section, which is the same in both
        // versions and has to survive the recovery.
        if (readAll(target) != fresh) {
            why = "the half-written file is [" + shown(readAll(target)) + "]";
        } else if (readAll(journal) != "(missing)") {
            why = "the journal stayed";
        }
    }
    const std::string made = folder + "\\made.ini";
    const std::string unix = folder + "\\unix.ini";
    // Skipped after a failure above, so that the first reason is not overwritten.
    if (why.empty()) {
        // Applies to files the store creates. The file made with LF next must keep LF even for the
        // line added to it, although CR LF is set by then.
        store.setNewLineEnd("\r\n");
        put(unix, "[Inf]\nWINDOW= 1\n");
        if (!store.writeStrings(made, "Inf", {{"WINDOW", " 0"}, {"XPOS", "-15"}}) ||
            readAll(made) != "[Inf]\r\nWINDOW= 0\r\nXPOS=-15\r\n") {
            why = "a new file holds [" + shown(readAll(made)) + "]";
        } else if (!store.writeStrings(unix, "Inf", {{"COUNT", " 2"}}) ||
                   readAll(unix) != "[Inf]\nWINDOW= 1\nCOUNT= 2\n") {
            why = "an LF file holds [" + shown(readAll(unix)) + "]";
        }
    }
    // Files go first and then the folders from the innermost outwards, because a folder can be
    // removed only when it is empty. Names that were not created simply fail to delete.
    for (const std::string& name : {target, journal, made, unix}) {
        DeleteFileW(wide(name).c_str());
    }
    RemoveDirectoryW(wide(folder + "\\state\\Velmora").c_str());
    RemoveDirectoryW(wide(folder + "\\state").c_str());
    RemoveDirectoryW(wide(folder).c_str());
    return why;
}

// The state folder on Windows: only an absolute path counts; a folder made for it is the
// user's own; a file in its place is refused with a reason that names it.
std::string stateFolderOnWindows() {
    namespace sys = velmora::platform::ini::file::sys;
    // Two of the relative paths look absolute: "C:AppData" depends on the current folder of drive
    // C, and "\AppData" on the current drive. Forward slashes and a server share count as
    // absolute.
    const struct {
        const char* path;
        bool absolute;
    } paths[] = {
        {"C:\\Users\\me\\AppData\\Local", true}, {"C:/Users/me", true},
        {"\\\\server\\share\\me", true},         {"AppData\\Local", false},
        {"C:AppData", false},                        {"\\AppData", false},
        {"", false},
    };
    for (const auto& p : paths) {
        // Returning here needs no cleanup, as nothing has been created yet.
        if (sys::absolute(p.path) != p.absolute) {
            return std::string("\"") + p.path + "\" taken for " +
                   (p.absolute ? "relative" : "absolute");
        }
    }
    const std::string base = tempFolder() + "velmora-state";
    const std::string folder = base + "\\deeper\\Velmora";
    sys::Handle handle;
    std::string why;
    std::string result;
    // The call comes first, so the text searched on its right is the reason this very call gave. A
    // refusal for some other reason fails the test as well.
    if (sys::openOwnFolder("Local\\Velmora", true, handle, why) == sys::Found::Ok ||
        why.find("not an absolute path") == std::string::npos) {
        result = "a relative state folder was taken: " + why;
    } else if (sys::openOwnFolder(folder, true, handle, why) != sys::Found::Ok) {
        result = "the folder made for the journal was refused: " + why;
    } else {
        // The open handle would keep the folder's name in use, and the file of the same name could
        // not be created in its place.
        handle.close();
        RemoveDirectoryW(wide(folder).c_str());
        put(folder, "not a folder");
        // It must be refused, and the reason must contain the path, so that a user can tell which
        // file is in the way.
        if (sys::openOwnFolder(folder, true, handle, why) == sys::Found::Ok ||
            why.find(folder) == std::string::npos) {
            result = "a file in the folder's place was taken: " + why;
        }
        DeleteFileW(wide(folder).c_str());
    }
    // Does nothing when the folder was already replaced by the file, but is needed when the folder
    // was made and then refused. The parents follow, innermost first.
    RemoveDirectoryW(wide(folder).c_str());
    RemoveDirectoryW(wide(base + "\\deeper").c_str());
    RemoveDirectoryW(wide(base).c_str());
    return result;
}

}  // namespace

// Prints one line for each check and carries on after a failure, so a run reports all of them. The
// checks share one convention: an empty string is a pass, anything else is the reason for the
// failure.
int main() {
    const std::string folder = tempFolder();
    int failures = 0;
    // Counts on through both tables, so the files of the known differences get new names too.
    int index = 0;
    for (const Case& c : cases()) {
        // A fresh name for every file: the system caches the files it has read.
        const std::string path = folder + "velmora-compare-" + std::to_string(index++) + ".ini";
        std::string why = put(path, c.content) ? compare(c, path) : "could not write the file";
        if (why.empty()) {
            std::printf("PASS ini_reads_like_windows_%s\n", c.name);
        } else {
            std::printf("FAIL ini_reads_like_windows_%s: %s\n", c.name, why.c_str());
            ++failures;
        }
        DeleteFileA(path.c_str());
    }
    // A file that is not there reads as empty through both.
    const std::string missing = folder + "velmora-compare-missing.ini";
    DeleteFileA(missing.c_str());
    // compare() looks at the queries and the capacity alone, so the empty content here is not
    // written anywhere.
    const std::string why = compare({"missing_file", "", kUsual}, missing);
    // The reason is passed in both cases; the PASS format has no placeholder for it, and printf
    // ignores surplus arguments.
    std::printf(why.empty() ? "PASS ini_reads_like_windows_missing_file\n"
                            : "FAIL ini_reads_like_windows_missing_file: %s\n",
                why.c_str());
    failures += why.empty() ? 0 : 1;
    const std::string store = storeOnWindows();
    if (store.empty()) {
        std::printf("PASS ini_store_on_windows\n");
    } else {
        std::printf("FAIL ini_store_on_windows: %s\n", store.c_str());
        ++failures;
    }
    const std::string journal = journalOnWindows();
    if (journal.empty()) {
        std::printf("PASS ini_journal_on_windows\n");
    } else {
        std::printf("FAIL ini_journal_on_windows: %s\n", journal.c_str());
        ++failures;
    }
    const std::string state = stateFolderOnWindows();
    if (state.empty()) {
        std::printf("PASS ini_state_folder_on_windows\n");
    } else {
        std::printf("FAIL ini_state_folder_on_windows: %s\n", state.c_str());
        ++failures;
    }
    // The outcome is printed without touching the failure count. A row on which the readers agree
    // is reported as well, which tells when a known difference does not occur on the system at
    // hand.
    for (const Case& c : knownDifferences()) {
        const std::string path = folder + "velmora-compare-" + std::to_string(index++) + ".ini";
        put(path, c.content);
        const std::string differs = compare(c, path);
        std::printf("NOTE ini_reads_like_windows_%s: %s\n", c.name,
                    differs.empty() ? "no difference here" : differs.c_str());
        DeleteFileA(path.c_str());
    }
    std::fflush(stdout);
    // The exit status tells whether anything failed, not how much; the number of failures has to
    // be taken from the FAIL lines.
    return failures == 0 ? 0 : 1;
}
