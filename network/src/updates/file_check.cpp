/*
 * Runs a file's bytes through an OpenSSL SHA-256 context and compares their count and digest with
 * the members of a Json object. A failure to open, read or hash gives the same false as a real
 * difference, so callers cannot tell them apart. The descriptor and the digest context belong to
 * scope objects, so each early return releases them.
 */
#include "network/src/updates/file_check.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace veltar {

namespace {

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Owns the descriptor. Copying is deleted because two owners would close the same number twice,
// and the second close could hit a file opened since.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Works without the locale, unlike std::tolower, so the result is the same on each system.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::uint64_t expected_size(const Json& release) {
  const auto size = release.find("size");
  if (!release.is_object() || size == release.end() || !is_json_unsigned(*size)) return 0;
  return size->get<std::uint64_t>();
}

std::string expected_sha256(const Json& release) {
  const auto digest = release.find("sha256");
  if (!release.is_object() || digest == release.end() || !digest->is_string()) return {};
  return digest->get<std::string>();
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string lower_hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The high four bits come first: 0xa7 gives index 10 and then 7, so "a7".
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0f];
  }
  return text;
}

bool file_matches(const std::filesystem::path& path, const Json& expected) {
  const std::string wanted_digest = expected_sha256(expected);
  if (wanted_digest.empty()) return false;  // an empty text never equals 64 digits
  ReadOnlyFile file(path);
  if (file.fd() < 0) return false;
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return false;

  std::vector<unsigned char> buffer(file_chunk_bytes);
  std::uint64_t total = 0;
  while (true) {
    // A read may return fewer bytes than asked for, so only the bytes received are counted and
    // hashed. Zero means the end of the file.
    const ssize_t got = ::read(file.fd(), buffer.data(), buffer.size());
    if (got < 0) return false;  // no retry, EINTR included: the caller simply sees no match
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return false;
  }
  // The buffer fits OpenSSL's largest digest; for SHA-256 length becomes 32, which lower_hex turns
  // into 64 digits.
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest.get(), bytes, &length) != 1) return false;
  return total == expected_size(expected) && equal_ignoring_ascii_case(lower_hex(bytes, length), wanted_digest);
}

}  // namespace veltar
