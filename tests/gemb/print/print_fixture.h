// Printing tests: storage filled with made-up records, the printer devices as files in
// the scratch folder (their default), and the data heading's texts set.
#pragma once

#include "gemb/store/record_store.h"
#include "tests/gemb/store/catalog_fixture.h"
#include "pc/console.h"
#include "pc/machine.h"

#include <cstring>
#include <string>
#include <vector>

// The keyboard of a user who types only when asked: keys are there for the prompts but
// not for the cancel poll between them, unless `typed_while_printing` says so.
class PromptOnlyConsole final : public pc::Console {
public:
    explicit PromptOnlyConsole(pc::HeadlessConsole& keys) : keys_(keys) {}
    bool typed_while_printing = false;

    bool key_waiting() override { return typed_while_printing && keys_.key_waiting(); }
    uint16_t key_read() override { return keys_.key_read(); }
    void key_flush() override { keys_.key_flush(); }
    int wait_input(int fd, int timeout_ms) override { return keys_.wait_input(fd, timeout_ms); }
    void present() override {}
    void present_throttled() override {}
    void invalidate() override {}
    void bell() override { keys_.bell(); }
    int shell_out(const std::function<int()>& run) override { return keys_.shell_out(run); }
    void leave_message(const char* text) override { keys_.leave_message(text); }
    void restore() override {}

private:
    pc::HeadlessConsole& keys_;
};

class PrintTest : public CatalogTest {
protected:
    PromptOnlyConsole prompt_keys{host.console};

    // From here on keys wait for the prompts.
    void type_only_when_asked() { pc::machine().console = &prompt_keys; }

    void TearDown() override {
        pc::machine().console = &host.console;
        CatalogTest::TearDown();
    }

    void SetUp() override {
        CatalogTest::SetUp();
        for (const char* v : {"GEMB_PRN", "GEMB_LPT1", "GEMB_LPT2", "GEMB_LPT3"}) ::unsetenv(v);
        store().data_date_text = " 3/05/84";
        store().search_argument = "*.*";
    }

    // Appends a record to storage.
    static void add(const char* name, const char* ext, const char* diskid, long size = 1234, const char* comment = "") {
        record_store& s = store();
        std::string text = line(name, ext, diskid, " 3", "05", "84", size, comment);
        catalog_record& r = s.records[static_cast<size_t>(++s.last_record)];
        std::memcpy(&r, text.data(), 60);
        r.line_end = '\n';
    }
    static void add_space(const char* diskid, float bytes) {
        record_store& s = store();
        std::string e = space(diskid, bytes);
        std::memcpy(&s.spaces[static_cast<size_t>(++s.last_space)], e.data(), 12);
    }
    // `count` records F000, F001 ... on one diskette.
    static void add_files(int count, const char* diskid, const char* ext = "COM", int first = 0) {
        for (int i = first; i < first + count; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d", i);
            add(name, ext, diskid);
        }
    }

    void type(const std::string& keys) { host.console.type(keys); }
    void press(uint16_t word) { host.console.push_word(word); }
    int beeps() const { return static_cast<int>(host.speaker.beeps.size()); }
};
