// gemb's modes for the shell, run as a user runs them: the real program in a pipe, its
// output read back by Python's csv and json modules, its catalogs checked against what
// mtools put on the images.
#include "../../support/host_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_tools::read_host;
using test_tools::run;
using test_tools::ScratchDir;
using test_tools::write_host;

// An unset variable gives a null pointer, which std::string must not be built from, hence the
// fallback.
std::string gemb() {
    const char* bin = std::getenv("GEMB_BIN");
    return bin ? bin : "";
}

// The status stays -1 when the run did not end by a normal exit, so a crash can never pass for one
// of the exit statuses 0, 1 or 2 that the tests expect.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs gemb in `dir` with its standard input from /dev/null and its output in files.
Outcome gemb_in(const ScratchDir& dir, const std::string& args, const std::string& pipe_to = "") {
    Outcome o;
    // The shell changes into the scratch folder first, so catalog names and image paths in `args`
    // are relative to it and appear that way in the messages. Only gemb's own stderr goes to err;
    // that of a program behind the pipe does not.
    std::string command = "cd '" + dir.path() + "' && " + gemb() + " " + args + " </dev/null 2>err";
    // A pipeline's status is that of its last program, so PIPESTATUS[0] is needed to report gemb's
    // status instead of the reader's. A reader that fails therefore shows up only through what is
    // missing from `out`.
    command += pipe_to.empty() ? " >out" : " | " + pipe_to + " >out; exit ${PIPESTATUS[0]}";
    // The command goes into a script because it may hold single quotes of its own, as the --find
    // arguments do, and these would clash with another layer of quoting. It is run by bash by name
    // since PIPESTATUS is not part of plain sh.
    write_host(dir / "run.sh", command + "\n");
    int st = std::system(("bash '" + dir.path() + "/run.sh'").c_str());
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.out = read_host(dir / "out");
    o.err = read_host(dir / "err");
    return o;
}

// An entry is 12 bytes with no line end: the DISKID padded or cut to 8, then the four bytes of the
// float as they lie in memory. DISK1 gets three blanks. The tests count entries by dividing the
// file size by 12.
std::string space_entry(const std::string& diskid, float free) {
    std::string e = diskid;
    e.resize(8, ' ');
    e.append(reinterpret_cast<const char*>(&free), 4);
    return e;
}

// resize works both ways, so a text longer than `n` is cut as well as a short one filled.
std::string padded(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// A line of the master data file without its line end: the fields padded to their widths.
std::string rec(const char* name, const char* ext, const char* diskid, const char* date, const char* size,
                const char* comment = "") {
    // Date and size are not padded, so the caller must give them at full width, 6 and 7
    // characters. The date is month, day and year of two characters each: " 3 584" is 5 March
    // 1984.
    return padded(name, 8) + padded(ext, 3) + padded(diskid, 8) + date + size + padded(comment, 28);
}

// One line of the master data file (CP437) and the fields the shell must give for it, as
// Python reads them back: name, ext, diskid, date, size, comment, free.
struct ExportCase {
    std::string line;
    const char* fields;
};

// The decade letters count on from A for 2000: 1A0 ends in A0 for 2000, and 1231C4 in C4 for 2024.
// The lone carriage return in the last comment must stay part of its record, since the line itself
// ends in CR LF, and comes out as the note the PC draws for it.
const ExportCase EXPORT_CASES[] = {
    {rec("COMMAND", "COM", "DISK1", " 3 584", " 25307."), "COMMAND|COM|DISK1|1984-03-05|25307||362496"},
    // Years from 2000 on: a decade letter and a digit.
    {rec("GAME", "EXE", "DISK1", "1231C4", "999999.", "Say \"hi\", then go"),
     "GAME|EXE|DISK1|2024-12-31|999999|Say \"hi\", then go|362496"},
    // A label entry has no date; a DISKID the space file lacks has no free bytes.
    {rec("NOSPACE", "LBL", "NOSPACE", " 0 080", "     0.", "  indented, kept"),
     "NOSPACE|LBL|NOSPACE||0|  indented, kept|"},
    // Every byte as the PC draws it, a control character too.
    {rec("README", "", "DISK 2", " 1 1A0", "    12.", "caf\x82 \xc4\xc4 line\rbreak"),
     "README||DISK 2|2000-01-01|12|café ── line♪break|100"},
};

// Both formats are brought to the same rows joined by bars, so one expected text serves for both.
// newline='' leaves line ends to the csv module, and null dates and free bytes become empty
// fields. str() would show a JSON number such as 362496.0 with its fraction, so whole numbers have
// to be written as such.
const char* PY_EXPORT = R"(
import csv, io, json, sys
text = io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline='')
if sys.argv[1] == 'csv':
    rows = list(csv.reader(text))
    assert rows[0] == ['name','ext','diskid','date','size','comment','free'], rows[0]
    rows = rows[1:]
else:
    rows = []
    for line in text:
        o = json.loads(line)
        rows.append([o['name'], o['ext'], o['diskid'], o['date'] or '', str(o['size']), o['comment'],
                     '' if o['free'] is None else str(o['free'])])
sys.stdout.buffer.write('\n'.join('|'.join(r) for r in rows).encode('utf-8'))
)";

TEST(ShellExport, CsvAndJsonReadBackGiveEveryFieldOfEveryRecordExactly) {
    ScratchDir dir;
    std::string dat, want;
    for (const ExportCase& c : EXPORT_CASES) {
        // A date or size literal one character off would shift the fields behind it and test
        // something else. The widths add up to 8 + 3 + 8 + 6 + 7 + 28 = 60.
        ASSERT_EQ(c.line.size(), 60u) << c.line;
        dat += c.line + "\r\n";
        // Line feeds stand between the records and not after the last, just as the Python script
        // joins its rows.
        want += std::string(want.empty() ? "" : "\n") + c.fields;
    }
    write_host(dir / "CAT.DAT", dat);
    // DISK1 is entered twice and 362496 is expected, so the first entry counts and the later 5 is
    // ignored. The record on "DISK 2" is expected to get the 100 held under DISK, and NOSPACE has
    // no entry at all.
    write_host(dir / "CAT.SP", space_entry("DISK1", 362496) + space_entry("DISK", 100) + space_entry("DISK1", 5));
    write_host(dir / "export.py", PY_EXPORT);
    for (const char* format : {"csv", "json"}) {
        // The catalog is named in lower case here while its files are in upper case, so the lookup
        // of host files has to ignore case.
        Outcome o = gemb_in(dir, std::string("--export ") + format + " cat", std::string("python3 export.py ") + format);
        EXPECT_EQ(o.status, 0) << format << "\n" << o.err;
        EXPECT_EQ(o.err, "") << format;
        EXPECT_EQ(o.out, want) << format;
    }
}

// `said` is only a part of the message: it is searched for in stderr, so the wording around it may
// change.
struct DamageCase {
    const char* what;
    std::string dat;
    const char* said;
};

TEST(ShellExport, ADamagedCatalogIsSaidOnStderrWithExitStatusTwo) {
    const std::string good = rec("A", "TXT", "DISK1", " 3 584", "    12.") + "\r\n";
    // Lines are counted from 1 and their length leaves out the line end. The short line has 8 + 3
    // + 8 characters up to the DISKID and 6 of date, which makes 25. A full line is 60 characters
    // and CR LF, hence the limit of 62 bytes for finding a line end.
    const DamageCase cases[] = {
        {"a line cut short", good + "B       TXTDISK1    3 584\r\n" + good, "CAT.DAT: line 2 is 25 characters long"},
        {"letters in the size", good + good + rec("C", "TXT", "DISK1", " 3 584", "   x12.") + "\r\n",
         "line 3 has no size in its size field \"   x12.\""},
        {"no year", rec("D", "TXT", "DISK1", " 3 5!!", "    12.") + "\r\n", "line 1 has no date"},
        {"no line ends at all", std::string(200, 'x'), "has no line end within 62 bytes"},
        {"a last line cut short", good + "E       TXT", "line 2 is 11 characters long"},
    };
    ScratchDir dir;
    for (const DamageCase& c : cases) {
        write_host(dir / "CAT.DAT", c.dat);
        // Searching for A would match the good line in several of these catalogs, yet the status
        // must still be 2: damage outranks a match.
        for (const char* mode : {"--export csv CAT", "--export json CAT", "--find A CAT"}) {
            Outcome o = gemb_in(dir, mode);
            EXPECT_EQ(o.status, 2) << c.what << ": " << mode;
            EXPECT_NE(o.err.find(c.said), std::string::npos) << c.what << ": " << mode << "\n" << o.err;
        }
    }
    Outcome o = gemb_in(dir, "--export csv NONE");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("NONE.DAT: cannot be read"), std::string::npos) << o.err;
}

// The status tells a search with matches, 0, from one without, 1. Names are separated by one
// blank, and an empty text means no line is printed.
struct FindCase {
    const char* text;
    int status;
    const char* names;   // the names of the lines printed, in file order
};

TEST(ShellFind, MatchesNameExtDiskidOrCommentCaseBlindAndPatternsAsTheSearchArgument) {
    ScratchDir dir;
    // No CAT.SP is written, so these searches must succeed on a master data file alone.
    write_host(dir / "CAT.DAT", rec("README", "", "WORK", " 3 584", "   120.", "Notes on the games disk") + "\r\n" +
                                    rec("ASM", "COM", "TOOLS", " 3 584", "  4000.") + "\r\n" +
                                    rec("AUTOEXEC", "BAT", "TOOLS", " 3 584", "    64.") + "\r\n" +
                                    rec("PACMAN", "EXE", "GAMES1", " 1 1C4", " 30000.", "ar\x82na") + "\r\n" +
                                    rec("ADD", "COM", "WORK", " 1 1C4", "   300.") + "\r\n");
    // Plain text is found anywhere in a field, while a text with * or ? has to cover the whole of
    // one. P* finds nothing although PACMAN begins with P: without a full stop the pattern asks
    // for an empty extension, and PACMAN has EXE. R* finds README because that has none.
    const FindCase cases[] = {
        {"readme", 0, "README"},
        {"tools", 0, "ASM AUTOEXEC"},
        {"GAME", 0, "README PACMAN"},        // comment and DISKID
        {"m.com", 0, "ASM"},                 // across the full stop of name.ext
        {"aréna", 0, "PACMAN"},              // the command line's UTF-8 against CP437
        {"A*.COM", 0, "ASM ADD"},
        {"?????.*", 0, "ASM ADD"},           // names of five letters at most, any extension
        {"R*", 0, "README"},                 // a pattern without a full stop: no extension
        {"P*", 1, ""},
        {"GAMES?", 0, "PACMAN"},             // a DISKID matched whole
        {"*games*", 0, "README PACMAN"},     // a comment matched whole; the DISKID GAMES1
        {"zzz", 1, ""},
    };
    for (const FindCase& c : cases) {
        Outcome o = gemb_in(dir, std::string("--find '") + c.text + "' CAT");
        EXPECT_EQ(o.status, c.status) << c.text << "\n" << o.err;
        std::string names;
        for (size_t at = 0; at < o.out.size();) {
            size_t end = o.out.find('\n', at);
            std::string line = o.out.substr(at, end - at);
            // The name runs to the first blank of the printed line, so the names in this catalog
            // must not contain blanks themselves.
            names += (names.empty() ? "" : " ") + line.substr(0, line.find(' '));
            at = end + 1;
        }
        EXPECT_EQ(names, c.names) << c.text << "\n" << o.out;
    }
    Outcome o = gemb_in(dir, "--find asm CAT");
    // The layout is fixed to the character: the stored "  4000." loses its full stop, and a record
    // without a comment ends right after its size, with no trailing blanks.
    EXPECT_EQ(o.out, "ASM      COM TOOLS     1984-03-05    4000\n");
}

// An image with the files of `files` (name=content, dated 5 March 2024) and a label.
void make_image(const std::string& path, const std::string& label, const std::vector<std::string>& files,
                const std::string& scratch) {
    const std::string image = "'" + path + "'";
    // With -C mkfs.fat creates the file itself and refuses one that exists, so `path` must be new.
    // The size 360 is in units of 1024 bytes. Without a label -n is left out, so that the image
    // really has none.
    std::string cmd = "mkfs.fat -C " + (label.empty() ? std::string() : "-n '" + label + "' ") + image + " 360";
    int status = -1;
    std::string log = run(cmd, &status);
    // A failed ASSERT leaves only this helper, and the calling test goes on with whatever image
    // there is. The log is attached so the cause can be seen there.
    ASSERT_EQ(status, 0) << log;
    for (const std::string& f : files) {
        // The split is at the first equals sign, so the content may hold others. "NOTE.LBL=" gives
        // an empty file.
        std::string name = f.substr(0, f.find('=')), host = scratch + "/" + name;
        write_host(host, f.substr(f.find('=') + 1));
        // The host file gets its date before the copy, and mcopy -m carries it onto the image.
        // Without either, the records would have the day of the test run instead of " 3 5C4".
        run("touch -d '2024-03-05 10:00' '" + host + "'");
        log = run("mcopy -m -i " + image + " '" + host + "' ::" + name, &status);
        ASSERT_EQ(status, 0) << log;
    }
}

TEST(ShellCatalog, CataloguesImagesAndFoldersThenUpdatesAsReplaceAddKeepingComments) {
    ScratchDir dir;
    run("mkdir -p " + (dir / "shelf/b") + " " + (dir / "files"));
    const std::string files = dir / "files";
    // The images cover the sources of a DISKID: a volume label up to its first blank (FIRST), the
    // name of an LBL file when there is no label (NOTE), and else the image's file name in
    // capitals cut to eight (LONELY-I). The `files` folder lies outside the shelf, so its contents
    // are not scanned.
    make_image(dir / "shelf/b/two.img", "SECOND", {"B.TXT=bb"}, files);
    make_image(dir / "shelf/a.img", "FIRST  DISK", {"A.TXT=aaa", "README=r"}, files);
    make_image(dir / "shelf/b/unlabeled disk.ima", "", {"NOTE.LBL=", "C.TXT=c"}, files);
    make_image(dir / "lonely-image-name.dsk", "", {"D.TXT=d"}, files);
    write_host(dir / "shelf/b/broken.img", std::string(4096, 'x'));

    Outcome o = gemb_in(dir, "--catalog CAT shelf missing lonely-image-name.dsk", "cat");
    // The status is 1 because a path is missing and an image is unreadable, but the sound images
    // around them are still catalogued.
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("gemb: missing: no such file or folder"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("shelf/b/broken.img: cannot be read"), std::string::npos) << o.err;
    // Arguments are taken in the order given and a folder's contents sorted by path. An empty 360K
    // diskette has 354 clusters of 1024 bytes, 362496 in all. FIRST holds two small files of one
    // cluster each, which leaves 360448; its third entry is the label. The empty NOTE.LBL takes no
    // cluster, so NOTE has 361472 left.
    EXPECT_EQ(o.out,
              "FIRST       3 files   360448 bytes free  shelf/a.img\n"
              "skipped: shelf/b/broken.img cannot be read as a diskette\n"
              "SECOND      2 files   361472 bytes free  shelf/b/two.img\n"
              "NOTE        2 files   361472 bytes free  shelf/b/unlabeled disk.ima\n"
              "skipped: missing: no such file or folder\n"
              "LONELY-I    1 files   361472 bytes free  lonely-image-name.dsk\n");
    // The free bytes as mdir reports them.
    EXPECT_NE(run("mdir -i " + (dir / "shelf/a.img") + " ::").find("360 448 bytes free"), std::string::npos);
    // A volume label becomes a record with extension LBL after the diskette's files, with no date
    // and size 0. NOTE.LBL is a real file instead, so it keeps its place in the directory and its
    // date.
    const std::string catalog = rec("A", "TXT", "FIRST", " 3 5C4", "     3.") + "\r\n" +
                                rec("README", "", "FIRST", " 3 5C4", "     1.") + "\r\n" +
                                rec("FIRST", "LBL", "FIRST", " 0 080", "     0.") + "\r\n" +
                                rec("B", "TXT", "SECOND", " 3 5C4", "     2.") + "\r\n" +
                                rec("SECOND", "LBL", "SECOND", " 0 080", "     0.") + "\r\n" +
                                rec("NOTE", "LBL", "NOTE", " 3 5C4", "     0.") + "\r\n" +
                                rec("C", "TXT", "NOTE", " 3 5C4", "     1.") + "\r\n" +
                                rec("D", "TXT", "LONELY-I", " 3 5C4", "     1.") + "\r\n";
    EXPECT_EQ(read_host(dir / "CAT.DAT"), catalog);
    EXPECT_EQ(read_host(dir / "CAT.SP").size(), 4 * 12u);

    // A comment given in the catalog; README erased and NEW.TXT copied onto FIRST.
    std::string edited = catalog;
    // Offset 32 is where the first record's comment starts, after 8 + 3 + 8 + 6 + 7 characters.
    // Eight characters replace eight, so the line keeps its length.
    edited.replace(32, 8, "my notes");
    write_host(dir / "CAT.DAT", edited);
    run("mdel -i " + (dir / "shelf/a.img") + " ::README");
    write_host(files + "/NEW.TXT", "new!");
    run("mcopy -i " + (dir / "shelf/a.img") + " " + files + "/NEW.TXT ::NEW.TXT");
    o = gemb_in(dir, "--catalog CAT shelf/a.img");
    EXPECT_EQ(o.status, 0) << o.err;
    std::string dat = read_host(dir / "CAT.DAT");
    ASSERT_GE(dat.size(), 62u);
    EXPECT_EQ(dat.substr(0, 11), "NEW     TXT");   // what the run added comes first
    EXPECT_EQ(dat.find("README"), std::string::npos);
    EXPECT_NE(dat.find(rec("A", "TXT", "FIRST", " 3 5C4", "     3.", "my notes")), std::string::npos) << dat;
    // README's line went and NEW.TXT's came, so there are again eight lines of 62 bytes. The other
    // diskettes, which this run did not name, must not lose theirs.
    EXPECT_EQ(dat.size(), catalog.size());
    EXPECT_EQ(read_host(dir / "CAT.SP").size(), 4 * 12u);   // FIRST's entry superseded, not added
    // Nothing was written to the diskettes.
    EXPECT_NE(run("mlabel -s -i '" + (dir / "shelf/b/unlabeled disk.ima") + "' ::").find("has no label"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(ShellCatalog, ImagesInOtherFormatsAndInArchivesGiveTheRecordsOfTheRawImage) {
    ScratchDir dir;
    const std::string files = dir / "files";
    run("mkdir -p " + files + " " + (dir / "shelf"));
    make_image(dir / "raw.img", "FORMATS", {"A.TXT=hello", "README=world"}, files);
    int status = -1;
    // The commands are joined by && so that a missing or failing tool gives a status other than 0
    // and stops the test here. gzip -c leaves raw.img in place and stores its name, which is why
    // the listing can show g.img.gz:raw.img.
    std::string log = run("cd " + dir.path() + " && dsktrans -itype raw -otype tele raw.img shelf/t.td0 >/dev/null && " +
                              "dsktrans -itype raw -otype copyqm raw.img shelf/t.cqm >/dev/null && " SOURCE_DIR
                              "/tools/raw_to_imd.py raw.img shelf/t.imd && echo notes > notes.txt && " +
                              "zip -q shelf/z.zip raw.img notes.txt && 7z a -bd -bso0 shelf/s.7z raw.img >/dev/null && " +
                              "tar czf shelf/t.tar.gz raw.img && gzip -c raw.img > shelf/g.img.gz",
                          &status);
    ASSERT_EQ(status, 0) << log;
    Outcome o = gemb_in(dir, "--catalog RAW raw.img");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string raw = read_host(dir / "RAW.DAT");
    // The raw image's own records are mdir's files.
    std::string mdir = run("mdir -a -i " + (dir / "raw.img") + " ::");
    // The raw image's records are the yardstick for the other formats, so they are first checked
    // against known values and against mdir. Otherwise an error common to all formats would go
    // unseen.
    EXPECT_NE(raw.find(rec("A", "TXT", "FORMATS", " 3 5C4", "     5.")), std::string::npos) << raw;
    EXPECT_NE(raw.find(rec("README", "", "FORMATS", " 3 5C4", "     5.")), std::string::npos) << raw;
    for (const char* shown : {"A        TXT         5 2024-03-05", "README               5 2024-03-05", "360 448 bytes free"})
        EXPECT_NE(mdir.find(shown), std::string::npos) << shown << "\n" << mdir;

    o = gemb_in(dir, "--catalog ALL shelf");
    // A file in an archive that is no image, such as notes.txt, is listed as skipped but leaves
    // the status at 0, unlike an image that cannot be read.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "FORMATS     3 files   360448 bytes free  shelf/g.img.gz:raw.img\n"
              "FORMATS     3 files   360448 bytes free  shelf/s.7z:raw.img\n"
              "FORMATS     3 files   360448 bytes free  shelf/t.cqm\n"
              "FORMATS     3 files   360448 bytes free  shelf/t.imd\n"
              "FORMATS     3 files   360448 bytes free  shelf/t.tar.gz:raw.img\n"
              "FORMATS     3 files   360448 bytes free  shelf/t.td0\n"
              "FORMATS     3 files   360448 bytes free  shelf/z.zip:raw.img\n"
              "skipped: shelf/z.zip:notes.txt is no diskette image\n");
    // Seven passes over one diskette: the first adds its lines, the others find them.
    EXPECT_EQ(read_host(dir / "ALL.DAT"), raw);
    for (const char* format : {"t.td0", "t.cqm", "t.imd", "z.zip", "s.7z", "t.tar.gz", "g.img.gz"}) {
        // Each format starts without a catalog. Left in place, the records of the previous format
        // would hide one that yields nothing. The -f lets the first pass find nothing to remove.
        run("rm -f " + (dir / "ONE.*"));
        o = gemb_in(dir, std::string("--catalog ONE shelf/") + format);
        EXPECT_EQ(o.status, 0) << format << "\n" << o.err;
        EXPECT_EQ(read_host(dir / "ONE.DAT"), raw) << format;
    }

    write_host(dir / "cut.td0", read_host(dir / "shelf/t.td0").substr(0, 4000));
    write_host(dir / "cut.cqm", read_host(dir / "shelf/t.cqm").substr(0, 300));
    // Stored without compression, the archive is larger than the 368640 bytes of the image, so
    // 20000 bytes surely cut into it. Compressed, the nearly empty image could fit whole.
    run("cd " + dir.path() + " && zip -q -0 stored.zip raw.img && head -c 20000 stored.zip > cut.zip");
    o = gemb_in(dir, "--catalog CUT cut.td0 cut.cqm cut.zip raw.img");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("skipped: cut.td0 cannot be read as a diskette\nskipped: cut.cqm cannot be read as a "
                         "diskette\nskipped: cut.zip cannot be read as an archive"),
              std::string::npos)
        << o.out;
    // The sound image comes last, so this shows both that the run goes on after three bad files
    // and that none of them left a record behind.
    EXPECT_EQ(read_host(dir / "CUT.DAT"), raw);
}

}  // namespace
