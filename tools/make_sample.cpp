// make_sample DIR: writes a small Windows 98 style drive into DIR/C and the
// working directory of a sample run, with its help file, into DIR/work.
//
// Every byte is fixed by this program, so two runs give the same tree; only
// the time stamps are the file system's own. The file kinds the shell looks
// into (WAV, ANI, HLP, LNK) carry real headers, and some are damaged on
// purpose so that a listing shows its damage notes.
#include <sys/xattr.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lines joined with CR LF, the last one ended too.
std::string dosLines(std::initializer_list<std::string_view> lines) {
    // An empty list gives an empty string, while an empty line inside the list still adds its CR
    // LF, which is how the INI texts below get their blank lines.
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Shifting and masking make the output low byte first whatever the host's own byte order: 0x1234
// is appended as 34 12. The value is appended at the end, so a header is built by calling these
// helpers in field order.
void putLe16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// The low half must go first to keep the whole value little-endian: 0x0000004C comes out as 4C 00
// 00 00.
void putLe32(std::string& out, uint32_t value) {
    putLe16(out, static_cast<uint16_t>(value & 0xFFFF));
    putLe16(out, static_cast<uint16_t>(value >> 16));
}

// head, then bytes of a fixed pseudo-random run (seeded) up to size bytes.
std::string padded(std::string head, size_t size, uint32_t seed) {
    // The unsigned arithmetic wraps modulo 2^32 by definition, so the run is the same on every
    // host. The multiplication spreads small neighbouring seeds such as 1 and 2 far apart, and the
    // added 1 gives seed 0 a nonzero start.
    uint32_t x = seed * 2654435761u + 1;
    // A head that already has size bytes or more is returned unchanged, never cut, so size has to
    // cover the header for the file to get the length asked for.
    while (head.size() < size) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of a generator with a power-of-two modulus
        // repeat after very short periods.
        head += static_cast<char>((x >> 16) & 0xFF);
    }
    return head;
}

// A DOS executable: "MZ", the page counts of its size, then filler.
std::string dosProgram(size_t size, uint32_t seed) {
    std::string head = "MZ";
    // The first field is the number of bytes used in the last 512-byte page, the second the number
    // of pages with a partial one counted. For 24791 bytes they are 215 and 49, and 48 * 512 + 215
    // gives 24791 again. An exact multiple such as 20480 gives 0 and 40, where 0 means that the
    // last page is full.
    putLe16(head, static_cast<uint16_t>(size % 512));
    putLe16(head, static_cast<uint16_t>((size + 511) / 512));
    return padded(head, size, seed);
}

// A PCM RIFF WAVE file with a canonical 44-byte header and dataBytes of sound.
std::string waveFile(int channels, int rate, int bits, size_t dataBytes, uint32_t seed) {
    // Bytes per frame, one sample for every channel: 2 channels of 16 bits give 4, 1 channel of 8
    // bits gives 1. The byte rate below depends on it, for example 44100 * 4 = 176400.
    const int blockAlign = channels * bits / 8;
    std::string out = "RIFF";
    // A RIFF size leaves out the 8 bytes of the tag and the size itself, so the 44-byte header
    // counts as 36. With 27300 bytes of sound the field holds 27336 and the file is 27344 bytes
    // long. No pad byte is written after the data, so dataBytes should be even, as RIFF chunks are
    // aligned to two bytes.
    putLe32(out, static_cast<uint32_t>(36 + dataBytes));
    out += "WAVEfmt ";
    putLe32(out, 16);
    putLe16(out, 1);  // PCM
    putLe16(out, static_cast<uint16_t>(channels));
    putLe32(out, static_cast<uint32_t>(rate));
    putLe32(out, static_cast<uint32_t>(rate * blockAlign));
    putLe16(out, static_cast<uint16_t>(blockAlign));
    putLe16(out, static_cast<uint16_t>(bits));
    out += "data";
    putLe32(out, static_cast<uint32_t>(dataBytes));
    return padded(out, 44 + dataBytes, seed);
}

// A WAV whose first chunk after "WAVE" is a LIST chunk instead of the
// format chunk: the listing calls it damaged.
std::string damagedWave() {
    std::string out = "RIFF";
    // The file length of 1208 less the 8 bytes of tag and size. Change it together with the length
    // passed to padded, so that the order of the chunks stays the damage and not a wrong RIFF
    // size.
    putLe32(out, 1200);
    out += "WAVELIST";
    // The LIST length covers "INFO", "ISFT", the 4-byte inner length and 14 bytes of text: 4 + 4 +
    // 4 + 14 = 26.
    putLe32(out, 26);
    out += "INFOISFT";
    putLe32(out, 14);
    out += "Sound Rec 4.0";
    // The terminating zero is the 14th byte counted by the inner length. It is appended as a
    // character because appending a literal stops at its first zero.
    out += '\0';
    return padded(out, 1208, 77);
}

// MIDI numbers are big-endian, unlike those of the RIFF files, so the little-endian helper is
// handed a byte-swapped length and writes 00 00 00 06.
std::string midiFile() {
    std::string out = "MThd";
    putLe32(out, 0x06000000);  // big-endian 6
    // The explicit length of 6 is needed because the literal starts with a zero byte and would
    // otherwise give an empty string. The three big-endian values are format 1, 2 tracks and 96
    // ticks per quarter note.
    out += std::string("\x00\x01\x00\x02\x00\x60", 6);
    out += "MTrk";
    return padded(out, 2280, 5);
}

// An animated cursor: RIFF "ACON" with its "anih" header chunk.
std::string animatedCursor() {
    std::string out = "RIFF";
    // The total of 1024 bytes less the 8 of tag and size; both numbers have to change together.
    putLe32(out, 1016);
    out += "ACONanih";
    // The chunk length, followed by the header's own size field with the same value. Nine fields
    // of 4 bytes make 36, and the loop below supplies four of them, so adding or dropping a field
    // would break both numbers.
    putLe32(out, 36);
    putLe32(out, 36);                                            // header size
    putLe32(out, 4);                                             // frames
    putLe32(out, 4);                                             // steps
    for (int unused = 0; unused < 4; ++unused) putLe32(out, 0);  // size, bits, planes
    // A jiffy is 1/60 second, so a frame is shown for 1/6 second.
    putLe32(out, 10);                                            // jiffies per frame
    putLe32(out, 1);                                             // frames are icons
    out += "LIST";
    return padded(out, 1024, 11);
}

// The three 16-bit values are the reserved zero, the resource type and the image count. The first
// directory entry then begins with width and height, 0x20 or 32 each, and two zero bytes; what
// follows is filler.
std::string staticCursor() {
    std::string out;
    putLe16(out, 0);
    putLe16(out, 2);  // cursor resource
    putLe16(out, 1);
    out += std::string("\x20\x20\x00\x00", 4);
    return padded(out, 326, 13);
}

// A shell link: header size 0x4C and the link class identifier.
std::string shellLink(uint32_t seed) {
    std::string out;
    putLe32(out, 0x4C);
    // The identifier contains zero bytes, so its length of 16 must be given or the string would
    // end after the third byte.
    out += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    // The seed sets the length as well as the filler: seed 1 gives 307 bytes and seed 6 gives 342,
    // so links with different seeds also differ in size in a listing.
    return padded(out, 300 + seed * 7, seed);
}

// A help file: the "?_" signature, version 3.
std::string helpFile(size_t size, uint32_t seed) {
    return padded(std::string("?_\x03\x00", 4), size, seed);
}

// Font numbers are big-endian: version 1.0, then 14 tables, then a search range of 128. That range
// follows from the table count, as the largest power of two not above 14 is 8, and 8 * 16 = 128.
std::string trueTypeFont(size_t size, uint32_t seed) {
    return padded(std::string("\x00\x01\x00\x00\x00\x0E\x00\x80", 8), size, seed);
}

// The signature is 27 characters and a terminating zero. The seed is fixed, so the smaller of two
// indexes is the same as the beginning of the larger one.
std::string urlCacheIndex(size_t size) {
    return padded(std::string("Client UrlCache MMF Ver 5.2", 27) + '\0', size, 3);
}

// A one-bit-per-pixel Windows bitmap of width x height.
std::string bitmap(uint32_t width, uint32_t height) {
    // Bitmap rows are padded to a multiple of 4 bytes: 64 pixels need 8 bytes, and 33 pixels need
    // 8 too.
    const uint32_t rowBytes = (width + 31) / 32 * 4;
    // The pixels start at 62, after a 14-byte file header, a 40-byte info header and two 4-byte
    // palette entries. A 64 x 48 picture is 62 + 8 * 48 = 446 bytes.
    const uint32_t size = 62 + rowBytes * height;
    std::string out = "BM";
    // In order: file size, reserved, pixel offset, info header size, width, height. The u suffixes
    // are required, since the element type of the list can be deduced only when its members have
    // one type.
    for (uint32_t field : {size, 0u, 62u, 40u, width, height}) putLe32(out, field);
    putLe32(out, 0x00010001);  // one plane, one bit per pixel
    // In order: no compression, pixel bytes, horizontal and vertical pixels per metre (2835 is
    // about 72 per inch), colours used, colours that matter.
    for (uint32_t field : {0u, rowBytes * height, 2835u, 2835u, 2u, 2u}) putLe32(out, field);
    // The palette, black then white, stored as blue, green, red and a zero byte.
    out += std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
    return padded(out, size, 17);
}

// One file to create. Lists below leave out the third member for files that need no DOS
// attributes, and it then stays null.
struct SampleFile {
    std::string path;  // relative to DIR, slash-separated
    std::string content;
    // The text is a hexadecimal mask: 1 read-only, 2 hidden, 4 system, 0x20 archive. So 0x27 sets
    // all four, 0x26 is hidden, system and archive, and 0x22 is hidden and archive. The pointer is
    // not owned and must outlive the entry, which string literals do.
    const char* dosAttr = nullptr;  // user.DOSATTRIB text, when set
};

// A std::string rather than a plain literal, so that kWin + "WIN.INI" concatenates. The closing
// slash is part of it, and names are appended directly.
const std::string kWin = "C/WINDOWS/";

std::string configSys() {
    return dosLines({"DEVICE=C:\\WINDOWS\\HIMEM.SYS", "DEVICE=C:\\WINDOWS\\EMM386.EXE NOEMS",
                     "DOS=HIGH,UMB", "",
                     "DEVICEHIGH=C:\\WINDOWS\\COMMAND\\DISPLAY.SYS CON=(EGA,,1)",
                     "DEVICEHIGH=C:\\CDROM\\CDROM.SYS /D:CDROM001",
                     "device=C:\\WINDOWS\\SETVER.EXE", "FILES=40", "BUFFERS=30", "STACKS=9,256",
                     "LASTDRIVE=Z", "COUNTRY=049,850,C:\\WINDOWS\\COMMAND\\COUNTRY.SYS"});
}

// The name after /D: must equal the one given to CDROM.SYS in configSys, and code page 850 matches
// the COUNTRY line there.
std::string autoexecBat() {
    return dosLines({"@ECHO OFF", "SET TEMP=C:\\WINDOWS\\TEMP", "SET TMP=C:\\WINDOWS\\TEMP",
                     "PATH C:\\WINDOWS;C:\\WINDOWS\\COMMAND",
                     "LH C:\\WINDOWS\\COMMAND\\MSCDEX.EXE /D:CDROM001 /L:D",
                     "MODE CON CODEPAGE PREPARE=((850) C:\\WINDOWS\\COMMAND\\EGA.CPI)",
                     "MODE CON CODEPAGE SELECT=850",
                     "KEYB GR,,C:\\WINDOWS\\COMMAND\\KEYBOARD.SYS"});
}

// Some paths here point at files made below: CLOUDS.BMP in windowsFiles, DING.WAV in mediaFiles.
// THEMIC~1.WAV is the short alias of "The Microsoft Sound.wav": spaces dropped, six letters kept,
// then ~1. Renaming one of those files means changing this text too.
std::string winIni() {
    return dosLines({"[windows]",
                     "load=",
                     "run=",
                     "NullPort=None",
                     "device=",
                     "",
                     "[Desktop]",
                     "Wallpaper=C:\\WINDOWS\\CLOUDS.BMP",
                     "TileWallpaper=0",
                     "WallpaperStyle=2",
                     "Pattern=153 102 51 153 204 102 51 204",
                     "IconSpacing=75",
                     "",
                     "[intl]",
                     "iCountry=49",
                     "sCountry=Germany",
                     "sLanguage=deu",
                     "iDate=1",
                     "sDate=.",
                     "",
                     "[fonts]",
                     "",
                     "[sounds]",
                     "SystemStart=C:\\WINDOWS\\MEDIA\\THEMIC~1.WAV,System Start",
                     "SystemDefault=C:\\WINDOWS\\MEDIA\\DING.WAV,Default Beep",
                     "",
                     "[mci extensions]",
                     "wav=waveaudio",
                     "mid=sequencer",
                     "rmi=sequencer",
                     "",
                     "[Ports]",
                     "COM1:=9600,n,8,1,x",
                     "LPT1:="});
}

std::string systemIni() {
    return dosLines({"[boot]", "shell=Explorer.exe", "system.drv=system.drv",
                     "drivers=mmsystem.dll power.drv", "user.exe=user.exe", "gdi.exe=gdi.exe", "",
                     "[386Enh]", "ebios=*ebios", "woafont=dosapp.fon", "mouse=*vmouse, msmouse.vxd",
                     "MinSPs=16", "", "[drivers]", "wave=mmsound.drv", "timer=timer.drv", "",
                     "[vcache]", "MaxFileCache=65536"});
}

std::vector<SampleFile> windowsFiles() {
    return {
        {"C/config.sys", configSys()},
        {"C/autoexec.bat", autoexecBat()},
        {"C/IO.SYS", padded("", 2224, 1), "0x27"},
        {"C/MSDOS.SYS",
         dosLines({"[Paths]", "WinDir=C:\\WINDOWS", "WinBootDir=C:\\WINDOWS", "HostWinBootDrv=C",
                   "", "[Options]", "BootMulti=1", "BootGUI=1", "Logo=1"}),
         "0x27"},
        {kWin + "WIN.COM", dosProgram(24791, 2)},
        {kWin + "EXPLORER.EXE", dosProgram(20480, 3)},
        {kWin + "RUNDLL.EXE", dosProgram(8208, 4)},
        {kWin + "WIN.INI", winIni()},
        {kWin + "SYSTEM.INI", systemIni()},
        {kWin + "CLOUDS.BMP", bitmap(64, 48)},
        {kWin + "SYSTEM/USER.EXE", dosProgram(4096, 5)},
        {kWin + "SYSTEM/GDI.EXE", dosProgram(3072, 6)},
    };
}

std::vector<SampleFile> commandFiles() {
    const std::string dir = kWin + "COMMAND/";
    return {
        {dir + "MEM.EXE", dosProgram(32146, 21)},
        {dir + "CHKDSK.EXE", dosProgram(28048, 22)},
        {dir + "SCANDISK.EXE", dosProgram(24022, 23)},
        {dir + "ATTRIB.EXE", dosProgram(15252, 24)},
        {dir + "DEBUG.EXE", dosProgram(20634, 25)},
        {dir + "FIND.EXE", dosProgram(6658, 26)},
        {dir + "MSCDEX.EXE", dosProgram(25473, 27)},
        {dir + "LABEL.EXE", dosProgram(9324, 28)},
        {dir + "EXTRACT.EXE", dosProgram(46656, 29)},
        {dir + "FDISK.EXE", dosProgram(63116, 30)},
        {dir + "FORMAT.COM", dosProgram(49575, 31)},
        {dir + "README.TXT",
         dosLines({"The programs in this folder run at the DOS prompt.",
                   "Type the name of a program followed by /? to see its options."})},
    };
}

std::vector<SampleFile> mediaFiles() {
    const std::string dir = kWin + "MEDIA/";
    return {
        {dir + "CHIMES.WAV", waveFile(1, 22050, 8, 11024, 41)},
        {dir + "TADA.WAV", waveFile(2, 44100, 16, 27300, 42)},
        {dir + "DING.WAV", damagedWave()},
        {dir + "CANYON.MID", midiFile()},
        {dir + "The Microsoft Sound.wav", waveFile(2, 22050, 16, 48000, 43)},
    };
}

// Seeds 1 to 3 are used here and 4 to 6 for the links in RECENT, which gives the six links six
// different lengths.
std::vector<SampleFile> sendToFiles() {
    const std::string dir = kWin + "SENDTO/";
    return {
        {dir + "Floppy (A).lnk", shellLink(1)},
        {dir + "Desktop as Shortcut.lnk", shellLink(2)},
        {dir + "My Documents.lnk", shellLink(3)},
        {dir + "NOTES.TXT", dosLines({"Links placed here appear in the Send To menu."})},
    };
}

// The FON files are built as executables because Windows bitmap fonts are stored in that format
// and begin with "MZ". BUSY_L.ANI starts with "RIFX" and has no "ACON" header, in contrast to the
// cursor from animatedCursor.
std::vector<SampleFile> fontAndCursorFiles() {
    const std::string fonts = kWin + "FONTS/";
    const std::string cursors = kWin + "CURSORS/";
    return {
        {fonts + "SANS.TTF", trueTypeFont(6480, 51)},
        {fonts + "SERIF.TTF", trueTypeFont(7240, 52)},
        {fonts + "MONO.TTF", trueTypeFont(5120, 53)},
        {fonts + "SSERIFE.FON", dosProgram(4400, 54)},
        {fonts + "SMALLE.FON", dosProgram(3248, 55), "0x21"},
        {cursors + "HOURGLAS.ANI", animatedCursor()},
        {cursors + "BUSY_L.ANI", padded("RIFX", 812, 61)},
        {cursors + "ARROW_M.CUR", staticCursor()},
    };
}

// The cookie texts end their lines with a bare LF, so they are not built with dosLines. A record
// is nine lines, the last a lone asterisk.
std::vector<SampleFile> internetFiles() {
    const std::string cookies = kWin + "COOKIES/";
    const std::string history = kWin + "HISTORY/";
    const std::string recent = kWin + "RECENT/";
    return {
        {cookies + "INDEX.DAT", urlCacheIndex(16384), "0x26"},
        {cookies + "anonymous@example[1].txt",
         "visits\n12\nexample.org/\n0\n2215521280\n29987654\n1543503872\n29876543\n*\n"},
        {cookies + "anonymous@weather.example[2].txt",
         "city\nBerlin\nweather.example/\n0\n2215521280\n29987654\n1543503872\n29876543\n*\n"},
        {cookies + "OLDCOOK.TXT", "id\n4711\nold.example/\n0\n1\n2\n3\n4\n*\n", "0x22"},
        {history + "INDEX.DAT", urlCacheIndex(32768), "0x26"},
        {history + "HIST0001.DAT", padded("URL ", 1536, 71)},
        {history + "HIST0002.DAT", padded("URL ", 2048, 72)},
        {recent + "LETTER.LNK", shellLink(4)},
        {recent + "Budget 1999.lnk", shellLink(5)},
        {recent + "README.LNK", shellLink(6)},
    };
}

// CALC.HLP starts with "LN" where helpFile writes "?_", so it lacks the help signature that its
// two neighbours have.
std::vector<SampleFile> helpAndInfFiles() {
    const std::string help = kWin + "HELP/";
    const std::string inf = kWin + "INF/";
    return {
        {help + "WINDOWS.HLP", helpFile(9120, 81)},
        {help + "NOTEPAD.HLP", helpFile(3316, 82)},
        {help + "CALC.HLP", padded("LN", 2804, 83)},
        {help + "WINDOWS.CHM", padded("ITSF", 12288, 84)},
        {inf + "DISPLAY.INF",
         dosLines({"[Version]", "Signature=\"$CHICAGO$\"", "Class=Display", "", "[Manufacturer]",
                   "%Std%=Std", "", "[Strings]", "Std=\"Standard display\""})},
        {inf + "DISPLAY.PNF", padded("PNF\x01", 2048, 91)},
        {inf + "MODEM.INF", dosLines({"[Version]", "Signature=\"$CHICAGO$\"", "Class=Modem", "",
                                      "[Strings]", "Generic=\"Standard modem\""})},
        {inf + "MODEM.PNF", padded("PNF\x01", 1536, 92)},
    };
}

// The two _ISTMP0.DIR entries need no entry for the folder itself, as writeFile creates missing
// parents. KEEP.TMP differs from the other temporary files in carrying a hidden attribute.
std::vector<SampleFile> junkFiles() {
    const std::string temp = kWin + "TEMP/";
    const std::string tif = kWin + "Temporary Internet Files/";
    return {
        {temp + "~DF1A2B.TMP", padded("", 4096, 101)},
        {temp + "~WRS0003.TMP", padded("", 1280, 102)},
        {temp + "SETUP.LOG", dosLines({"Setup started", "Copying files", "Setup ended"})},
        {temp + "_ISTMP0.DIR/_INS5576._MP", padded("", 2560, 103)},
        {temp + "_ISTMP0.DIR/DATA.TAG", padded("", 300, 104)},
        {temp + "KEEP.TMP", padded("", 512, 105), "0x22"},
        {tif + "banner[1].gif", padded("GIF89a", 2100, 111)},
        {tif + "index[1].htm", "<html><body>News of the day</body></html>\n"},
        {tif + "style[1].css", "body { font-family: sans-serif; }\n"},
    };
}

// The help file of the sample run, shown by readit: the very text the
// build installs, made from one source with DOS line ends.
#ifndef TORVENIL_HELP_TEXT
#error "the build names the generated help text in TORVENIL_HELP_TEXT"
#endif

bool readHelpText(std::string& text) {
    // Binary mode keeps the CR LF pairs as they are in the source file.
    std::ifstream in(TORVENIL_HELP_TEXT, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no characters, so the empty text is what reveals it. A
    // file that exists but is empty is refused for the same reason.
    if (in.bad() || text.empty()) {
        std::fprintf(stderr, "make_sample: cannot read the help text %s\n", TORVENIL_HELP_TEXT);
        return false;
    }
    return true;
}

// Sound files outside the Windows folder, for add to copy in: the README's
// example adds C:\SOUNDS\CHORD.WAV to MEDIA.
std::vector<SampleFile> soundFiles() {
    return {
        {"C/SOUNDS/CHORD.WAV", waveFile(2, 22050, 16, 24000, 121)},
        {"C/SOUNDS/NOTIFY.WAV", waveFile(1, 11025, 8, 5512, 122)},
    };
}

std::vector<SampleFile> sampleFiles() {
    std::vector<SampleFile> all;
    // The braced list keeps the nine vectors alive until the loop ends. Its elements are const, so
    // the entries are copied rather than moved, which is affordable at these sizes. Files are
    // later written in this order.
    for (auto part :
         {windowsFiles(), commandFiles(), mediaFiles(), sendToFiles(), fontAndCursorFiles(),
          internetFiles(), helpAndInfFiles(), junkFiles(), soundFiles()}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Creates or overwrites one file below root and returns false after printing its path if the
// content could not be written. A failure to store the attribute does not count.
bool writeFile(const fs::path& root, const SampleFile& file) {
    const fs::path target = root / file.path;
    std::error_code ec;
    // An existing folder is no error. The code in ec is not examined, because without the folder
    // the open below fails and is reported by the check after close.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
    // Closing before the check matters: buffered bytes may reach the disk only now, so a full disk
    // can show up first at this point.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", target.c_str());
        return false;
    }
    // The attribute is set by path, so the file must already exist. The value is stored without a
    // terminating zero, four bytes for "0x27", and flags of 0 let a repeated run replace an
    // earlier value.
    if (file.dosAttr != nullptr) {
        // A file system without user xattrs keeps the host attributes instead.
        std::string_view text = file.dosAttr;
        (void)setxattr(target.c_str(), "user.DOSATTRIB", text.data(), text.size(), 0);
    }
    return true;
}

}  // namespace

// Exit status is 2 for a wrong call, 1 when reading or writing fails and 0 on success. The first
// failure stops the run, and files written before it stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    // This result is not checked either; writeFile creates the same folder again for the help file
    // and reports a failure.
    fs::create_directories(root / "work", ec);
    SampleFile help{"work/torvenil.txt", ""};
    // The help text is read before the first sample file is written, so a missing source leaves no
    // partly filled drive, only the folders made above.
    if (!readHelpText(help.content)) return 1;
    for (const SampleFile& file : sampleFiles()) {
        if (!writeFile(root, file)) return 1;
    }
    return writeFile(root, help) ? 0 : 1;
}
