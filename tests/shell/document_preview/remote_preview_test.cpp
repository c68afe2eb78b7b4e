// The pure rules of remote previews: which addresses may be fetched, how a
// document is classified, the name it is shown under, and its language.
#include "shell/document_preview/remote_preview.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

using namespace ostrel::shell;

class RemotePreviewRules : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  // Of the entries only preview.localhost is usable. The value also covers surrounding spaces,
  // capital letters, an entry that is no domain and a trailing comma, none of which may spoil the
  // good entry.
  void SetUp() override { home.set_env("OSTREL_REMOTE_PREVIEW_DOMAINS", " Preview.Localhost ,not a domain,"); }
};

TEST_F(RemotePreviewRules, OnlyHttpsOnAnAllowedHostOrBelowItPasses) {
  struct Case {
    std::string url;
    std::string answer;  // the URL written back, or the error
  };
  // Accepted addresses come back normalised: spaces trimmed, host in lower case, default port 443
  // dropped, while the path keeps its case. A host matches if it equals the allowed domain or ends
  // with a dot and that domain, so docs.preview.localhost passes and evilpreview.localhost does
  // not.
  for (const auto& c : std::vector<Case>{
           {"  https://docs.preview.localhost/a.pdf  ", "https://docs.preview.localhost/a.pdf"},
           {"https://preview.localhost/a.pdf", "https://preview.localhost/a.pdf"},
           {"https://DOCS.Preview.Localhost/A.pdf", "https://docs.preview.localhost/A.pdf"},
           {"https://docs.preview.localhost:443/x", "https://docs.preview.localhost/x"},
           {"http://docs.preview.localhost/a.pdf", "Remote preview URL must use HTTPS"},
           {"https://evilpreview.localhost/a.pdf", "Remote preview URL host is not allowed"},
           {"https://preview.localhost.evil.example/a.pdf", "Remote preview URL host is not allowed"},
           {"https://a_b.preview.localhost/a.pdf", "Remote preview URL host is not allowed"},
           {"https://127.0.0.1/a.pdf", "Remote preview URL host is not allowed"},
           {"https://[::1]/a.pdf", "Remote preview URL host is not allowed"},
           {"not a url", "Remote preview URL is invalid"},
           {"", "Remote preview URL is invalid"},
       }) {
    auto checked = validate_remote_preview_url(c.url);
    EXPECT_EQ(checked ? *checked : checked.error(), c.answer) << c.url;
  }
}

TEST_F(RemotePreviewRules, NothingIsAllowedWithoutTheSetting) {
  // Overrides the value from SetUp. The address is one whose host passes in the test above, so the
  // refusal can only come from the setting.
  home.set_env("OSTREL_REMOTE_PREVIEW_DOMAINS", "");
  EXPECT_EQ(validate_remote_preview_url("https://docs.preview.localhost/a.pdf").error(),
            "Remote preview URL host is not allowed");
}

TEST(RemotePreviewClassify, TheFormatArgumentThenTheUrlThenTheMediaType) {
  struct Case {
    std::string url;
    std::optional<std::string> format;
    std::optional<std::string> content_type;
    std::optional<std::string> answer;
  };
  // A known format argument wins over the address, but an unknown one such as "nope" is skipped,
  // not treated as an error. The media type counts only when the address gives nothing, and is
  // read without case, spaces or parameters. A name that is only ".pdf" has no extension.
  for (const auto& c : std::vector<Case>{
           {"https://h/a.pdf", "docx", std::nullopt, "docx"},
           {"https://h/a.pdf", "nope", std::nullopt, "pdf"},
           {"https://h/a.PDF", std::nullopt, "text/html", "pdf"},
           {"https://h/file", std::nullopt, "application/pdf; charset=binary", "pdf"},
           {"https://h/file", std::nullopt, " Text/Markdown ", "md"},
           {"https://h/.pdf", std::nullopt, std::nullopt, std::nullopt},
           {"https://h/file", std::nullopt, "text/plain", std::nullopt},
           {"https://h/", std::nullopt, std::nullopt, std::nullopt},
       }) {
    auto classified = classify_remote_preview_source(c.url, c.format, c.content_type);
    EXPECT_EQ(classified ? std::optional(classified->format) : std::nullopt, c.answer) << c.url;
  }
}

TEST(RemotePreviewFileName, GivenOrFromTheUrlCleanedAndWithAnExtension) {
  struct Case {
    std::optional<std::string> name;
    std::string url;
    std::string answer;
  };
  // A blank name counts as not given, and the last segment of the address is used without decoding
  // %20. Unsuitable characters become underscores, so "a:b?c" gives a_b_c. If nothing useful
  // remains, as with "..__", the fixed name steps in. The cut to 120 comes before the extension is
  // added, so 150 letters give 124 characters. A name with its own extension, like the .docx one,
  // does not get the pdf argument appended.
  for (const auto& c : std::vector<Case>{
           {"  ", "https://h/dir/Report.pdf", "Report.pdf"},
           {std::nullopt, "https://h/dir/", "remote-document.pdf"},
           {"a:b?c", "https://h/x.pdf", "a_b_c.pdf"},
           {"..__", "https://h/x.pdf", "remote-document.pdf"},
           {std::nullopt, "https://h/my%20file.pdf", "my%20file.pdf"},
           {std::string(150, 'n'), "https://h/x", std::string(120, 'n') + ".pdf"},
           {"tab\there.docx", "https://h/x", "tab_here.docx"},
           {"报告", "https://h/x", "报告.pdf"},
       }) {
    EXPECT_EQ(resolve_remote_file_name(c.name, c.url, "pdf"), c.answer) << c.url;
  }
}

TEST(RemotePreviewLanguage, OnlyTheThreeLanguagesExactly) {
  // Spaces are trimmed, but case and region are not adjusted: "JA" and "zh-CN" give no value
  // instead of the nearest language.
  EXPECT_EQ(normalize_preview_ui_language(" ja "), "ja");
  EXPECT_EQ(normalize_preview_ui_language("zh"), "zh");
  EXPECT_EQ(normalize_preview_ui_language("JA"), std::nullopt);
  EXPECT_EQ(normalize_preview_ui_language("zh-CN"), std::nullopt);
  EXPECT_EQ(normalize_preview_ui_language(std::nullopt), std::nullopt);
}

}  // namespace
