/*
 * Runs PDF text extraction against real fixtures and against scripts that take the place of
 * pdftotext. The fixtures check texts and the errors for files that cannot be opened. The scripts
 * are found through the PATH, which the second test changes before each call, and show that a
 * crash, time-out, flood or memory failure in the child comes back as an error string while the
 * calling process goes on.
 */
#include "documents/pdf_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "infra/config/environment.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents::pdf_text {
namespace {

namespace fs = std::filesystem;

// An empty name yields the fixture folder itself, which the "Is a directory" case relies on.
fs::path fixture(const char* name) { return test::source_dir() / "tests/documents/pdf" / name; }

TEST(PdfText, FixturesReadThroughPdftotext) {
  struct Case {
    const char* file;
    std::string text;  // the text, or the error's end
    bool ok;
  };
  // A blank page still takes its place, so "A", nothing and "B" give "A\n\nB". An empty text layer
  // is a success here. The owner-only file opens with the empty password, the user-password file
  // does not.
  const Case cases[] = {
      {"two_pages.pdf", "First page\nSecond page", true},
      {"blank_middle.pdf", "A\n\nB", true},
      {"empty_text.pdf", "", true},
      // Composite fonts in every encoding, the predefined CJK ones included.
      {"type0_identity_h.pdf", "Hi", true},
      {"type0_identity_v.pdf", "Hi", true},
      {"type0_unigb.pdf", "Hi", true},
      {"type0_cmap_stream.pdf", "H i", true},
      {"owner_only.pdf", "First page\nSecond page", true},
      {"user_password.pdf", "primary extractor failed: the document is encrypted and the empty password does not open it",
       false},
      {"truncated.pdf", "primary extractor failed: poppler could not open the document: ", false},
      {"absent.pdf", "primary extractor failed: No such file or directory", false},
      {"", "primary extractor failed: Is a directory", false},
  };
  for (const auto& c : cases) {
    auto text = extract_pdf_text(fixture(c.file));
    if (c.ok) {
      ASSERT_TRUE(text.has_value()) << c.file << ": " << text.error();
      EXPECT_EQ(*text, c.text) << c.file;
    } else {
      ASSERT_FALSE(text.has_value()) << c.file;
      // A prefix is compared because poppler's own detail may follow it.
      EXPECT_TRUE(text.error().starts_with(c.text)) << c.file << ": " << text.error();
    }
  }
}

// Stand-ins for pdftotext first on the PATH: each misbehaves as a crafted PDF
// could make the real one, and the answer names how the child ended.
TEST(PdfText, AChildThatCrashesHangsFloodsOrGrowsEndsAloneWithItsText) {
  test::TempHome home;
  const fs::path bin = home.path() / "bin";
  // Saved once, so that each round puts bin before the same PATH instead of lengthening it. The
  // rest must stay, as the scripts need sleep, head and python3 from it.
  const std::string path = infra::environment_value("PATH").value_or("/usr/bin:/bin");
  struct Case {
    const char* name;
    const char* script;
    std::string error;
    const char* time_scale = "1";  // the hang alone waits for a shortened time-out
  };
  // The flood's 270,000,000 bytes exceed 256 MiB, which is 268,435,456. The hang's scale must
  // bring the wait below the script's 30 seconds, while the message still names 60. With exec,
  // sleep and head replace the shell, so ending the child ends them too.
  const Case cases[] = {
      {"crash", "#!/bin/sh\nkill -SEGV $$\n", "primary extractor failed: pdftotext ended by signal 11"},
      {"hang", "#!/bin/sh\nexec sleep 30\n", "primary extractor failed: pdftotext timed out after 60 s", "0.02"},
      {"flood", "#!/bin/sh\nexec head -c 270000000 /dev/zero\n", "primary extractor failed: text larger than 256 MiB"},
      // 4 GiB would be granted without the address-space limit.
      {"grow",
       "#!/usr/bin/env python3\nimport os, sys\ntry:\n    b = bytearray(4 << 30)\nexcept MemoryError:\n"
       "    sys.stderr.write('out of memory\\n'); sys.stderr.flush(); os._exit(3)\nos._exit(0)\n",
       "primary extractor failed: pdftotext exit status 3: out of memory"},
      {"fails", "#!/bin/sh\necho 'I/O Error: disk' >&2\nexit 99\n", "primary extractor failed: pdftotext exit status 99: I/O Error: disk"},
  };
  for (const auto& c : cases) {
    test::write_text(bin / "pdftotext", c.script);
    fs::permissions(bin / "pdftotext", fs::perms::owner_all);
    home.set_env("PATH", bin.string() + ":" + path);
    home.set_env("OSTREL_TEST_TIME_SCALE", c.time_scale);
    // This PDF reads well with the real tool, so the error comes from the script.
    auto text = extract_pdf_text(fixture("two_pages.pdf"));
    ASSERT_FALSE(text.has_value()) << c.name;
    EXPECT_EQ(text.error(), c.error) << c.name;
  }

  // No pdftotext anywhere on the PATH.
  fs::remove(bin / "pdftotext");
  // The old PATH is left out here, otherwise an installed pdftotext further along would be found.
  home.set_env("PATH", bin.string());
  EXPECT_EQ(extract_pdf_text(fixture("two_pages.pdf")).error(),
            "primary extractor failed: pdftotext not found (install poppler-utils)");
}

}  // namespace
}  // namespace ostrel::documents::pdf_text
