#pragma once
// A Beast message body that sends an open file's first bytes, read in pieces
// as the connection takes them, so a large file is never held in memory; the
// length is fixed before the first byte goes, and no byte past it is read. A
// file that has shrunk since ends the write with an error.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "shell/uri_schemes.hpp"

namespace ostrel::shell {

struct OpenFileBody {
  using value_type = std::shared_ptr<UriSchemeFileBody>;

  static std::uint64_t size(const value_type& body) { return body ? body->length : 0; }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool is_request, class Fields>
    writer(const boost::beast::http::header<is_request, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (!body_ || sent_ >= body_->length) return boost::none;
      buffer_.resize(piece_bytes);
      auto got = read_file_body_piece(body_->fd.get(), body_->length, sent_, buffer_.data(), buffer_.size());
      if (!got) {
        ec = boost::beast::error_code(got.error(), boost::beast::system_category());
        return boost::none;
      }
      sent_ += *got;
      return std::pair{const_buffers_type(buffer_.data(), *got), sent_ < body_->length};
    }

   private:
    static constexpr std::size_t piece_bytes = 256 * 1024;
    const value_type& body_;
    std::vector<char> buffer_;
    std::uint64_t sent_ = 0;
  };
};

}  // namespace ostrel::shell
