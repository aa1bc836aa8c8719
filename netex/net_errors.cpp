/*
 * Translates libcurl transfer results into the Win32 and WinInet numbers the library reports, and
 * supplies the word and text the net log writes for such a number. MapCurlResult is a flat switch,
 * and only for CURLE_PEER_FAILED_VERIFICATION does it consult the OpenSSL verification result,
 * through MapCertificateFault. ErrorKindWord sorts a number by range. ErrorText searches a fixed
 * table, so a number that is missing from it still gets a line.
 */
#include "netex/net_errors.h"

#include <curl/curl.h>

#include <array>

namespace NetEx {

namespace {

// OpenSSL verification results (X509_V_ERR_*) that name a certificate's dates or its issuer.
constexpr long kCertNotYetValid = 9;
constexpr long kCertHasExpired = 10;
constexpr long kIssuerCertUnavailable = 2;
constexpr long kSelfSignedLeaf = 18;
constexpr long kSelfSignedInChain = 19;
constexpr long kIssuerNotLocal = 20;
constexpr long kLeafNotVerifiable = 21;
// libcurl 7.88 leaves X509_V_ERR_UNSPECIFIED as the result when its own host name check refuses
// a chain OpenSSL accepted; OpenSSL's own checks report the two mismatch numbers.
constexpr long kUnspecified = 1;
constexpr long kHostNameMismatch = 62;
constexpr long kIpAddressMismatch = 64;

// Sorts a verification result into host-name, date, issuer or generic certificate faults. Example:
// 10 gives kErrorInternetSecCertDateInvalid (12037), 20 gives kErrorInternetInvalidCa (12045), and
// an unlisted value such as 7 falls to kErrorInternetSecInvalidCert (12169).
std::int32_t MapCertificateFault(long verifyResult) {
    switch (verifyResult) {
        case 0:
        case kUnspecified:
        case kHostNameMismatch:
        case kIpAddressMismatch:
            // The chain was fine; the certificate does not name the host.
            return kErrorInternetSecCertCnInvalid;
        case kCertNotYetValid:
        case kCertHasExpired:
            return kErrorInternetSecCertDateInvalid;
        // Missing, self-signed and non-local issuers all end up as the one invalid-CA number, so a
        // client cannot tell these faults apart.
        case kIssuerCertUnavailable:
        case kSelfSignedLeaf:
        case kSelfSignedInChain:
        case kIssuerNotLocal:
        case kLeafNotVerifiable:
            return kErrorInternetInvalidCa;
        default:
            return kErrorInternetSecInvalidCert;
    }
}

// A row of the text table. The text carries no line end; ErrorText appends it.
struct ErrorTextEntry {
    std::int32_t code;
    const char* text;
};

// Texts of the numbers the library reports, as the system words them.
constexpr std::array<ErrorTextEntry, 30> kTexts = {{
    {kErrorInvalidHandle, "The handle is invalid."},
    {kErrorInvalidData, "The data is invalid."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
    {kErrorIoPending, "Overlapped I/O operation is in progress."},
    {kErrorInternetTimeout, "The operation timed out"},
    {kErrorInternetInternalError, "An internal error occurred in the network library"},
    {kErrorInternetInvalidUrl, "The URL is invalid"},
    {kErrorInternetUnrecognizedScheme, "The URL does not use a recognized protocol"},
    {kErrorInternetNameNotResolved, "The server name or address could not be resolved"},
    {kErrorInternetOperationCancelled, "The operation was canceled"},
    {kErrorInternetCannotConnect, "A connection with the server could not be established"},
    {kErrorInternetConnectionAborted, "The connection with the server was terminated abnormally"},
    {kErrorInternetConnectionReset, "The connection with the server was reset"},
    {kErrorInternetHandleExists, "The request failed because the handle already exists"},
    {kErrorInternetSecCertDateInvalid, "The date in the certificate is invalid or has expired"},
    {kErrorInternetSecCertCnInvalid,
     "The host name in the certificate is invalid or does not match"},
    {kErrorInternetInvalidCa, "The certificate authority is invalid or incorrect"},
    {kErrorHttpInvalidServerResponse, "The server returned an invalid or unrecognized response"},
    {kErrorInternetSecurityChannelError, "An error occurred in the secure channel support"},
    {kErrorInternetSecInvalidCert, "The certificate is invalid"},
    {10060,
     "A connection attempt failed because the connected party did not properly respond "
     "after a period of time."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10022, "An invalid argument was supplied."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10107, "A system call that should never fail has failed."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution."},
    {11003, "A non-recoverable error occurred during a database lookup."},
}};

}  // namespace

// libcurl result -> WinInet number:
//
//   CURLE_OK                                     0
//   CURLE_UNSUPPORTED_PROTOCOL                   12006 unrecognized scheme
//   CURLE_URL_MALFORMAT                          12005 invalid URL
//   CURLE_COULDNT_RESOLVE_HOST, _PROXY           12007 name not resolved
//   CURLE_COULDNT_CONNECT                        12029 cannot connect
//   CURLE_OPERATION_TIMEDOUT                     12002 time-out
//   CURLE_SEND_ERROR, CURLE_READ_ERROR,
//   CURLE_SEND_FAIL_REWIND                       12030 connection aborted
//   CURLE_RECV_ERROR, CURLE_PARTIAL_FILE         12031 connection reset (closed mid-response)
//   CURLE_GOT_NOTHING, CURLE_WEIRD_SERVER_REPLY,
//   CURLE_BAD_CONTENT_ENCODING, CURLE_HTTP2,
//   CURLE_HTTP2_STREAM, CURLE_HTTP3              12152 invalid server response
//   CURLE_PEER_FAILED_VERIFICATION               by the verification result: 12037 date,
//                                                12045 issuer, 12038 host name, else 12169
//   CURLE_SSL_CONNECT_ERROR, CURLE_SSL_ENGINE_*,
//   CURLE_SSL_CERTPROBLEM, CURLE_SSL_CIPHER,
//   CURLE_SSL_CACERT_BADFILE, CURLE_SSL_SHUTDOWN_FAILED,
//   CURLE_SSL_CRL_BADFILE, CURLE_SSL_ISSUER_ERROR,
//   CURLE_SSL_PINNEDPUBKEYNOTMATCH,
//   CURLE_SSL_INVALIDCERTSTATUS,
//   CURLE_SSL_CLIENTCERT                         12157 secure channel error
//   CURLE_ABORTED_BY_CALLBACK                    12017 cancelled
//   CURLE_OUT_OF_MEMORY                          8 not enough memory
//   CURLE_WRITE_ERROR                            122 the receive buffer could not grow
//   anything else                                12004 internal error
std::int32_t MapCurlResult(int curlCode, long certVerifyResult) {
    // Any value that no case lists, whether a real CURLcode or not, reaches the default and yields
    // kErrorInternetInternalError (12004), never 0.
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OK:
            // Only CURLE_OK yields 0, and CNetLogWriter::ErrorLine writes nothing for 0.
            return 0;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kErrorInternetUnrecognizedScheme;
        case CURLE_URL_MALFORMAT:
            return kErrorInternetInvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kErrorInternetNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kErrorInternetCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return kErrorInternetTimeout;
        case CURLE_SEND_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_SEND_FAIL_REWIND:
            return kErrorInternetConnectionAborted;
        // A response cut short (CURLE_PARTIAL_FILE) is grouped with receive failures and reported
        // as a reset connection.
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return kErrorInternetConnectionReset;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return kErrorHttpInvalidServerResponse;
        // This is the only case that reads certVerifyResult; for every other result that argument
        // has no effect.
        case CURLE_PEER_FAILED_VERIFICATION:
            return MapCertificateFault(certVerifyResult);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return kErrorInternetSecurityChannelError;
        // A libcurl callback that asked to abort its transfer is reported as a cancelled
        // operation.
        case CURLE_ABORTED_BY_CALLBACK:
            return kErrorInternetOperationCancelled;
        case CURLE_OUT_OF_MEMORY:
            return kErrorNotEnoughMemory;
        // A write callback that takes fewer bytes than it was offered makes libcurl return
        // CURLE_WRITE_ERROR, which is mapped to insufficient buffer (122).
        case CURLE_WRITE_ERROR:
            return kErrorInsufficientBuffer;
        default:
            return kErrorInternetInternalError;
    }
}

// Both ranges include their ends. Example: 10060 gives "Winsock error" and 12157 gives "WinInet
// error". 122, 12175 or a negative number gives "Error".
const char* ErrorKindWord(std::int32_t code) {
    if (code >= 10000 && code <= 11999) return "Winsock error";
    if (code >= 12000 && code <= 12174) return "WinInet error";
    return "Error";
}

// A linear search over the table in which the first match wins. Example: 12002 gives "The
// operation timed out" with CR LF added, and 4242 gives "Unknown error 4242" with CR LF. Both
// forms end in a line end, so the log writes them unchanged.
std::string ErrorText(std::int32_t code) {
    for (const ErrorTextEntry& entry : kTexts) {
        if (entry.code == code) return std::string(entry.text) + "\r\n";
    }
    return "Unknown error " + std::to_string(code) + "\r\n";
}

}  // namespace NetEx
