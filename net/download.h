// What every host's asynchronous read has in common: which addresses it
// fetches, the limits it keeps, and the errors a failed read carries.
//
// Addresses (ParseDownloadAddress). Surrounding blanks are ignored.
//   http://, https://  fetched from the network. User information before the
//                      last "@" of the authority is the user name (up to the
//                      first ":") and the password (the rest, which may hold
//                      ":" and "@"); valid %XX escapes in them are decoded, so
//                      "/", "?", "#" in a password are written %2F, %3F, %23.
//                      When the user information starts with the ":@" of
//                      empty credentials and the address carries its own
//                      after it ("http://:@user:pw@host/"), those are used.
//                      No user information, or an empty user and password,
//                      means no authentication.
//   file:///path, file://localhost/path, file:/path
//                      a local file; %XX escapes in the path are decoded.
//   /absolute/path     a local file, taken as it is.
//   anything else without "://" is a host name and path: fetched over http.
// Refused at the request (err::kAddressNotSupported): an empty address,
// control characters, another scheme, a file on another machine, an empty
// host or a port that is no number, and drive-style ("C:\...") and network
// share ("\\server\...") paths, which name nothing on this system.
//
// Failures of a read, each a HostError whose description starts with the
// number's standard description and never contains the user information:
//   31001 kDownloadFailed      the connection broke off, a redirect to an
//                              address that is not followed (another scheme,
//                              or from https down to http), or another
//                              transfer failure
//   31002 kAddressNotSupported the request was refused (above)
//   31003 kCannotConnect       connection refused, unknown host, unreachable
//   31004 kServerError         an HTTP status of 300 or more other than 401
//                              and 407, after redirects
//   31005 kAccessDenied        HTTP 401 or 407: credentials missing or wrong
//   31006 kDownloadTimedOut    no data for DownloadLimits::idle_timeout, or the
//                              whole read took longer than total_timeout
//   31007 kDownloadTooLarge    a body (announced or received) over max_bytes
//   31008 kTooManyRedirects    more than max_redirects redirects
//      53 kFileNotFound        a local file that does not exist
//      75 kPathFileAccess      a local file that cannot be read, or the
//                              downloaded bytes could not be stored
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "flipreel/host/errors.h"

namespace flipreel {

struct DownloadLimits {
  int64_t max_bytes = int64_t{64} << 20;  // larger GIFs are not worth holding as text
  int max_redirects = 10;
  std::chrono::milliseconds idle_timeout{30'000};    // without a byte arriving
  std::chrono::milliseconds total_timeout{300'000};  // for the whole read
};

struct DownloadAddress {
  enum class Kind : uint8_t { kNetwork, kLocalFile };
  Kind kind = Kind::kNetwork;
  std::string url;         // network: scheme://host[:port]/path, without user information
  std::string host;        // network: the host name as written
  std::string local_path;  // local files: the absolute path
  std::string user;
  std::string password;

  bool HasCredentials() const { return !user.empty() || !password.empty(); }
  bool IsHttps() const { return url.starts_with("https:"); }
  // The address without user information: what a read reports as its target.
  const std::string& Target() const { return kind == Kind::kNetwork ? url : local_path; }
};

// Throws HostError(err::kAddressNotSupported) for an address no host fetches.
DownloadAddress ParseDownloadAddress(std::string_view address);

// The address as it may be shown (in messages, logs, titles): a password in
// its user information replaced by "***" ("http://ann:***@host/a.gif");
// anything else is returned as it is.
std::string AddressWithoutPassword(std::string_view address);

// The errors of a failed read, worded the same on every host.
enum class ConnectProblem : uint8_t { kRefused, kHostNotFound, kUnreachable, kOther };
HostError CannotConnect(ConnectProblem problem);
HostError HttpStatusError(long status);  // 401 and 407 give kAccessDenied
HostError TimedOut(const DownloadLimits& limits, bool whole_read);
HostError TooLarge(const DownloadLimits& limits);
HostError TooManyRedirects(const DownloadLimits& limits);
HostError RedirectRefused();
// A server whose answer is no HTTP response (no status line, or a broken one).
HostError NotHttp();
HostError ConnectionBroken();
HostError TransferFailed(std::string_view reason);
HostError LocalFileMissing(const std::string& path);
HostError LocalFileUnreadable(const std::string& path);
HostError CannotStore();

}  // namespace flipreel
