// Generates a large Windows-like tree for the start-up walk benchmark:
//   walk_tree_gen DIR [SCALE]
// writes DIR/WINDOWS (about 100,000 files in 5,000 folders at SCALE 1, with a
// wide SYSTEM folder, a folder of many subfolders, a deep chain, TEMP and
// "Temporary Internet Files") and DIR/work/torvenil.os naming C:\WINDOWS\.
// SCALE multiplies the bulk of ordinary folders only; the wide and deep
// spots stay as they are, so that trees of different scales differ in their
// file count and not in their widest folder.
// Files are sparse (ftruncate), so the tree is quick to make and small on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint64_t gSeed = 0x9E3779B97F4A7C15ull;

uint64_t nextRandom() {
    gSeed ^= gSeed << 13;
    gSeed ^= gSeed >> 7;
    gSeed ^= gSeed << 17;
    return gSeed;
}

long gFiles = 0;
long gFolders = 0;

void makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ++gFolders;
}

void makeFile(const std::string& path, int64_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    close(fd);
    ++gFiles;
}

const char* const kExtensions[] = {"DLL", "EXE", "INF", "TXT", "HLP", "WAV", "BMP", "SYS"};

// count files of 0 to 64 KiB; every seventh name is a long one that needs an alias.
void fillFiles(const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
        const char* ext = kExtensions[nextRandom() % 8];
        char name[64];
        if (i % 7 == 6) {
            std::snprintf(name, sizeof name, "Long file name %d.%s", i, ext);
        } else {
            std::snprintf(name, sizeof name, "F%07d.%s", i, ext);
        }
        makeFile(dir + "/" + name, static_cast<int64_t>(nextRandom() % 65536));
    }
}

std::string folderName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "D%05d", i);
    return name;
}

void makeWindows(const std::string& windows, int scale) {
    makeFolder(windows);
    makeFile(windows + "/WIN.COM", 22679);
    makeFile(windows + "/EXPLORER.EXE", 204288);
    fillFiles(windows, 300);
    makeFolder(windows + "/SYSTEM");  // the wide spot
    fillFiles(windows + "/SYSTEM", 4000);
    makeFolder(windows + "/INF");  // a folder of many small folders
    for (int i = 0; i < 400; ++i) {
        makeFolder(windows + "/INF/" + folderName(i));
        fillFiles(windows + "/INF/" + folderName(i), 2);
    }
    std::string deep = windows;  // the deep spot, kept under the path limit
    for (int depth = 0; depth < 14; ++depth) {
        deep += "/L" + std::to_string(depth);
        makeFolder(deep);
        fillFiles(deep, 5);
    }
    // The bulk: 30 folders of 12 folders of 12 folders, about 20 files each.
    for (int a = 0; a < 30 * scale; ++a) {
        std::string first = windows + "/" + folderName(a);
        makeFolder(first);
        fillFiles(first, 20);
        for (int b = 0; b < 12; ++b) {
            std::string second = first + "/" + folderName(b);
            makeFolder(second);
            fillFiles(second, 20);
            for (int c = 0; c < 12; ++c) {
                std::string third = second + "/" + folderName(c);
                makeFolder(third);
                fillFiles(third, 20);
            }
        }
    }
    makeFolder(windows + "/TEMP");
    fillFiles(windows + "/TEMP", 200);
    std::string tif = windows + "/Temporary Internet Files";
    makeFolder(tif);
    makeFolder(tif + "/Content.IE5");
    for (int i = 0; i < 4; ++i) {
        std::string cache = tif + "/Content.IE5/" + folderName(i);
        makeFolder(cache);
        fillFiles(cache, 100);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: walk_tree_gen DIR [SCALE]\n");
        return 2;
    }
    std::string root = argv[1];
    int scale = argc > 2 ? std::atoi(argv[2]) : 1;
    if (scale < 1) scale = 1;
    // The target folder and any missing parents are made here.
    for (size_t at = root.find('/', 1); at != std::string::npos; at = root.find('/', at + 1)) {
        mkdir(root.substr(0, at).c_str(), 0755);
    }
    mkdir(root.c_str(), 0755);
    makeWindows(root + "/WINDOWS", scale);
    mkdir((root + "/work").c_str(), 0755);
    FILE* list = std::fopen((root + "/work/torvenil.os").c_str(), "wb");
    if (list == nullptr) {
        std::perror("torvenil.os");
        return 1;
    }
    std::fputs("C:\\WINDOWS\\\r\n", list);
    std::fclose(list);
    std::printf("%ld files in %ld folders\n", gFiles, gFolders);
    return 0;
}
