// The host parser: domains through UTS 46 (ICU), IP addresses, opaque hosts.
#include <unicode/uidna.h>

#include <cstdint>
#include <string>

#include "url/byte_classes.h"
#include "url/ip_address.h"
#include "url/url.h"

namespace pivlo::url {
namespace {

using namespace detail;

// kForbiddenHost decides whether an opaque host is rejected. kForbiddenDomain is applied to
// domains twice: to the raw bytes on the ASCII fast path, and to the ASCII text that
// domain_to_ascii returns.
constexpr ByteSet kForbiddenHost = byte_set(ByteClass::ForbiddenHost);
constexpr ByteSet kForbiddenDomain = byte_set(ByteClass::ForbiddenDomain);

// UTS 46 processors, opened once; ICU documents them as safe to share between threads.
const UIDNA* uts46(bool be_strict) {
  // Each function-local static is built once, on the first call, and its initialisation is
  // thread-safe. domain_to_ascii turns a null processor into a parse failure.
  static const UIDNA* const lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  // The strict processor differs from the lenient one only by the STD3 rules flag.
  static const UIDNA* const strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  // Only the strict processor checks hyphens and lengths. For the lenient one, those reports are
  // masked out by kLenientIgnoredErrors.
  return be_strict ? strict : lenient;
}

// ICU always checks hyphens and DNS lengths; outside strict mode URLs allow
// both (CheckHyphens and VerifyDnsLength are off), so those reports are dropped.
constexpr std::uint32_t kLenientIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Returns the serialised host, or nullopt on failure. The result is either an ASCII domain or a
// dotted IPv4 address.
std::optional<std::string> host_from_domain(std::string_view input) {
  // The common case, ASCII without percent signs, needs no decoding, repair or UTS 46: only
  // lower-casing and the check for forbidden code points, in one pass.
  std::string lowered(input.size(), '\0');
  // The flag is only acted on once the loop has read the whole input. A forbidden byte followed
  // later by a non-ASCII byte or '%' therefore goes down the slow path, where the check is
  // repeated on ICU's output.
  bool forbidden = false;
  std::size_t i = 0;
  for (; i < input.size(); ++i) {
    const char ch = input[i];
    // Breaking leaves i short of input.size(). The whole input, not just the rest of it, then
    // takes the slow path, and the partly filled lowered is not used.
    if (static_cast<unsigned char>(ch) >= 0x80 || ch == '%') break;
    forbidden |= kForbiddenDomain.contains(ch);
    lowered[i] = ascii_lower(ch);
  }
  if (i == input.size()) {
    if (forbidden) return std::nullopt;
    if (!ends_in_a_number(lowered)) return lowered;
    const auto ipv4 = parse_ipv4(lowered);
    // A host that ends in a number but is not a valid address, such as "1.2.3.4.5" or "09", fails
    // rather than being kept as a domain.
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }

  std::string decoded_storage;
  std::string_view decoded = input;
  // Decoding comes before UTS 46, so "%41" reaches ICU as "A". A domain without '%' is used as it
  // stands, with no copy.
  if (input.find('%') != std::string_view::npos) {
    decoded_storage = percent_decode(input);
    decoded = decoded_storage;
  }
  std::string repaired;
  // Decoding can produce bytes that are not UTF-8, such as "%FF". These are repaired before ICU
  // reads them.
  const std::string_view domain = as_valid_utf8(decoded, repaired);
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return std::nullopt;
  // The check is repeated on ICU's output because decoding can produce forbidden code points; for
  // example, "%2F" becomes '/'.
  for (char ch : *ascii_domain) {
    if (kForbiddenDomain.contains(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  // A domain that reaches IPv4 form only after mapping gets the same treatment as on the fast
  // path.
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii_domain;
}

// Any forbidden byte fails the whole host. Everything else is kept: C0 controls, DEL and non-ASCII
// bytes are percent-encoded, and '%' is copied as it is. An empty input gives an empty host.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char ch : input) {
    if (kForbiddenHost.contains(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, encode_set(EncodeSet::C0Control));
  return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  bool ascii = true;
  // A single byte at or above 0x80 anywhere in the domain sends the whole domain through ICU.
  for (char ch : domain) ascii &= static_cast<unsigned char>(ch) < 0x80;
  // In strict mode, even ASCII domains go through ICU, so the STD3 rules apply to them.
  if (ascii && !be_strict) {
    // ASCII domains are only lower-cased; labels that look like Punycode are
    // kept as written rather than checked.
    std::string out(domain);
    for (char& ch : out) ch = ascii_lower(ch);
    // An empty domain is a failure in both branches.
    if (out.empty()) return std::nullopt;
    return out;
  }
  const UIDNA* processor = uts46(be_strict);
  if (processor == nullptr) return std::nullopt;
  std::string repaired;
  const std::string_view text = as_valid_utf8(domain, repaired);
  // The bound keeps text.size() * 2 + 64 and both int32_t casts within range.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  // This is a first guess at the output size. On overflow, ICU reports the length it needs.
  std::string out(text.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(processor, text.data(), static_cast<int32_t>(text.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On the first overflow, the buffer is resized to the reported length plus one and the call is
    // repeated.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::uint32_t errors = info.errors;
    // In lenient mode, empty labels, overlong labels and names, and misplaced hyphens are
    // accepted.
    if (!be_strict) errors &= ~kLenientIgnoredErrors;
    if (errors != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    if (out.empty()) return std::nullopt;
    return out;
  }
  // This is reached only when the second attempt overflows as well.
  return std::nullopt;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // A bracketed input is always read as IPv6, whether or not the host is opaque.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  // An empty host fails for special schemes. An opaque empty host has already returned "" from
  // parse_opaque_host.
  if (input.empty()) return std::nullopt;
  return host_from_domain(input);
}

}  // namespace pivlo::url
