// The document scope of a turn: one turn with a 120000-character mixed English
// and Chinese attachment (100 patent numbers, 50 URLs) beside the floor of the
// same thirteen patterns run with PCRE2 (JIT on) over that text (the three key
// patterns over all their matches, the ten hint patterns once each); and a
// carry-over walk over 50 earlier user turns, each with a key-less 1 MB text
// attachment, beside the floor of reading those 50 files once.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>
#include <stdlib.h>

#include <filesystem>

#include <fmt/core.h>

#include "documents/document_scope.hpp"
#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// Position carries meaning: entries 0 to 2 are the key patterns (patent number, paperid, URL) and
// the rest are hints. BM_ThirteenPatternsFloor tells them apart by index, so a new key pattern
// must go before the first hint and the bound there must move with it.
const char* const kPatterns[] = {
    R"((?i)(?:^|[^A-Z0-9])((?:US\d{7,11}[A-Z]\d?)|(?:US\d{4}\d{6,}[A-Z]\d?)|(?:CN\d{8,12}[A-Z]\d?)|(?:EP\d{6,10}[A-Z]\d?)|(?:WO\d{4}\d{6,}[A-Z]\d?))(?:$|[^A-Z0-9]))",
    R"((?i)\bpaperid\s*[:=]?\s*([0-9a-f]{8,}(?:-[0-9a-f]{4,}){1,})\b)",
    R"(https?://[^\s<>"')\]]+)",
    R"((?i)(图\s*\d+|附图|上图|这篇|该专利|前面(那|这)|上一条|刚才(那|这)|figure\s*\d+|fig\.?\s*\d+|this\s+(patent|paper|figure|image)|that\s+(patent|paper|figure|image)|previous\s+(patent|paper|figure|image)|patent\s+above|paper\s+above|image\s+above))",
    R"((?i)(继续|接着|然后|再看|进一步|补充|展开|细说|顺着|继续分析|继续看|再比较|再分析|那篇|这篇|该篇|第二篇|第一篇|claim\s*\d+|权利要求\s*\d+))",
    R"((?i)(not\s+only|also\s+need|also\s+check|expand\s+to|include\s+(cn|us|ep|wo|jp|kr|pct)|check\s+(cn|us|ep|wo|jp|kr|pct)|不限于|不仅|也要|也需要|也查|还要|补充查|扩展到|扩大到))",
    R"((?i)\b(cn|us|ep|wo|jp|kr|pct|wipo|epo|uspto)\b)",
    R"((?i)(扩展(检索|搜索)?|扩大(检索|搜索)?|更多相关|更多(文献|专利)|全景|landscape|broaden|more\s+results|related\s+(paper|patent)|prior\s+art\s+search))",
    R"((?i)(web\s*search|internet\s*search|google|bing|网页搜索|互联网搜索|网上搜索|外网搜索|用\s*web|用\s*google))",
    R"((?i)(对比|比较|差异|compare|comparison|versus|vs\.))",
    R"((?i)(专利|论文|文献|patent|paper|paperid|publication|申请人|发明人|assignee|inventor|prior\s*art|novelty(?:\s*check)?|claims?|权利要求|新颖性|创造性|无效))",
    R"((?i)(company|product|market|datasheet|data\s*sheet|manual|spec(?:ification)?|whitepaper|official\s+(website|site)|public\s+(web|page)|competitor|press\s*release|官网|官方网站|公开资料|网页|网站|产品|市场|数据手册|说明书|规格|参数|白皮书|竞品|新闻稿|发布会))",
    R"((?i)(专利|patent|ipc|cpc|布局|统计|趋势|portfolio|landscape|prior\s*art|assignee|授权|公开|申请))",
};

std::string mixed_text() {
  std::string text;
  std::size_t chars = 0;
  int patents = 0, urls = 0;
  // The loop has no bound of its own; the length check ends it. An English and a Chinese piece
  // together hold 63 characters, so it runs for well over 3000 pieces, while the last patent goes
  // in at n = 1980 and the last URL at n = 1960. Both quotas are therefore filled long before the
  // text is full.
  for (int n = 0;; ++n) {
    std::string piece = n % 2 ? "该阀门的密封结构在实施例中说明，" : "The valve seal is described in the embodiment, ";
    if (n % 20 == 0 && patents < 100) piece += fmt::format(" US{}B2 ", 10000000 + patents++);
    // The trailing space ends the URL. The next piece is Chinese, which the URL pattern would
    // otherwise take in as part of the address.
    if (n % 40 == 0 && urls < 50) piece += fmt::format(" https://docs.example.test/item/{}?q=1 ", urls++);
    std::size_t piece_chars = 0;
    // Counts the bytes that do not continue a UTF-8 sequence, so a three-byte Chinese character
    // counts once: the Chinese piece is 48 bytes but 16 characters.
    for (unsigned char c : piece) piece_chars += (c & 0xC0) != 0x80;
    // Stops before a piece that would pass the limit, so the text may end slightly short but never
    // inside a character.
    if (chars + piece_chars > 120000) break;
    text += piece;
    chars += piece_chars;
  }
  return text;
}

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-document-scope-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the mutable string; dir is set
    // only on success.
    if (mkdtemp(pattern.data())) dir = pattern;
    infra::set_environment_value("HOME", dir.string());
    text = mixed_text();
    (void)infra::write_file_in_place(dir / "mixed.txt", text);
    const std::string keyless(1 << 20, 'k');
    // The one message with a key. The walk from the last message has to pass all 50 attachment
    // turns to reach it.
    messages.push_back({.role = "user", .content = "Tell me about US10123456B2"});
    for (int n = 0; n < 50; ++n) {
      const fs::path file = dir / fmt::format("plain-{}.txt", n);
      (void)infra::write_file_in_place(file, keyless);
      files.push_back(file);
      // Key-less turns that carry an attachment (so they are walked past) and no intent words.
      messages.push_back({.role = "user", .content = "hello", .attachments = {{.name = "a.txt", .path = file.string()}}});
      messages.push_back({.role = "assistant", .content = "Hi"});
    }
    // Holds no key itself but matches the "claim\s*\d+" hint, so the patent number can come only
    // from the first message.
    messages.push_back({.role = "user", .content = "claim 2"});
    for (const char* source : kPatterns) {
      int error = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                                       &error, &offset, nullptr);
      // pcre2_match uses the JIT code by itself where it exists and falls back to the interpreter
      // where JIT is unavailable, which would raise the floor.
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      codes.push_back(code);
    }
  }
  ~Fixture() {
    for (auto* code : codes) pcre2_code_free(code);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::string text;
  std::vector<fs::path> files;
  std::vector<app::ChatMessageInput> messages;
  // Owned here and freed in the destructor; same order as kPatterns.
  std::vector<pcre2_code*> codes;
};

Fixture& fixture() {
  // Built on the first call, which each benchmark makes before its timed loop, so setup is not
  // measured. All four share it, and the folder is removed at program exit.
  static Fixture f;
  return f;
}

void BM_SingleTurnScope120kAttachment(benchmark::State& s) {
  auto& f = fixture();
  const std::vector<app::ChatAttachmentInput> attachments = {{.name = "mixed.txt", .path = (f.dir / "mixed.txt").string()}};
  for (auto _ : s) {
    auto scope = documents::document_scope::resolve_single_turn_scope("compare these patents", attachments);
    // The query has no key, so both counts must come from the attachment alone.
    if (scope.keys.patent_numbers.size() != 100 || scope.keys.urls.size() != 50) s.SkipWithError("keys missed");
  }
}

void BM_ThirteenPatternsFloor(benchmark::State& s) {
  auto& f = fixture();
  // Sixteen pairs are enough: the figure pattern has the most groups, six, and needs seven pairs
  // with the whole match.
  pcre2_match_data* data = pcre2_match_data_create(16, nullptr);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(f.text.data());
  for (auto _ : s) {
    std::size_t matches = 0;
    for (std::size_t p = 0; p < f.codes.size(); ++p) {
      PCRE2_SIZE start = 0;
      // A negative result, whether no match or an error, ends this pattern. Options of 0 leave
      // PCRE2's UTF-8 check on, so its cost is part of the floor.
      while (start <= f.text.size() &&
             pcre2_match(f.codes[p], subject, f.text.size(), start, 0, data, nullptr) >= 0) {
        ++matches;
        if (p >= 3) break;  // a hint pattern: found once is enough
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        // Offsets are in bytes. The next search starts after the match, and the step of one keeps
        // an empty match from looping forever.
        start = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
      }
    }
    benchmark::DoNotOptimize(matches);
  }
  pcre2_match_data_free(data);
}

void BM_CarryOverWalk50Turns(benchmark::State& s) {
  auto& f = fixture();
  for (auto _ : s) {
    auto scope = documents::document_scope::resolve_document_scope(f.messages);
    if (scope.keys.patent_numbers.size() != 1) s.SkipWithError("no carry-over");
  }
}

void BM_Read50FilesFloor(benchmark::State& s) {
  auto& f = fixture();
  for (auto _ : s)
    for (const auto& file : f.files) {
      auto bytes = infra::read_file_bytes(file);
      benchmark::DoNotOptimize(bytes);
    }
}

// Wall-clock time is used so that waiting on file reads counts as well as CPU time.
BENCHMARK(BM_SingleTurnScope120kAttachment)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThirteenPatternsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CarryOverWalk50Turns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read50FilesFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
