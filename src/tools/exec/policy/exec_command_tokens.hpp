#pragma once
// Small readings of a structured command's program name and argument tokens
// that the exec policy's classification is made of. Pure; never fail.
// Unless a function says otherwise, tokens are trimmed before they are
// compared, and comparisons are exact and case-sensitive.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::tools {

// The final path component (trailing "/" ignored; the whole text when there
// is none or it is not UTF-8), trimmed, ASCII letters lower-cased.
std::string normalized_exec_command_name(std::string_view program);

// The positional tokens: options (anything beginning with "-") are dropped,
// a flag of `value_flags` also drops the token after it, and every token after
// "--" is positional. Empty tokens are skipped.
std::vector<std::string> collect_positional_args(const std::vector<std::string>& tokens,
                                                 const std::vector<std::string_view>& value_flags);

// The values given to an option that takes one: `-<letter> VALUE`, a cluster
// ending in the letter followed by VALUE ("-tf a.tar"), the letter with the
// value attached ("-fa.tar", "-tfa.tar"), `<long> VALUE` and `<long>=VALUE`.
// `letter` '\0': the long form only. Stops at "--".
std::vector<std::string> short_or_long_option_values(const std::vector<std::string>& tokens, char letter,
                                                     std::string_view long_name);

// The tokens before the first option ("-..."), "!", "(" or ")".
std::vector<std::string> collect_find_roots(const std::vector<std::string>& tokens);

// Begins with http://, https://, ftp://, ftps:// or rsync:// (case ignored, not trimmed).
bool looks_like_url(std::string_view text);

// A URL, or a "user@host" / "host:path" form that is not a local path.
bool looks_like_remote_spec(std::string_view text);

// A help or version token anywhere, or "help" / "version" as the first word.
bool args_request_help_or_version(const std::vector<std::string>& tokens);

// The runs of ASCII letters and digits of a token, lower-cased.
std::vector<std::string> cli_token_fragments(std::string_view token);

// Some fragment of some token is one of `words` (given in lower case).
bool cli_tokens_contain_any(const std::vector<std::string>& tokens, const std::vector<std::string_view>& words);

// Every fragment of the flag name is a paging, sorting or query word, so its
// value may differ between runs of the same read-only command.
bool cli_flag_value_can_vary_for_read_only_shape(std::string_view flag);

}  // namespace ostrel::tools
