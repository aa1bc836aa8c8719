// Error numbers of the network library: the Win32/WinInet numbers its logs and clients use, the
// translation of libcurl's results into them, and their texts and kind words for the net log.
#pragma once

#include <cstdint>
#include <string>

namespace NetEx {

// Win32 numbers.
constexpr std::int32_t kErrorInvalidHandle = 6;
constexpr std::int32_t kErrorInvalidData = 13;
constexpr std::int32_t kErrorNotEnoughMemory = 8;
constexpr std::int32_t kErrorInsufficientBuffer = 122;
constexpr std::int32_t kErrorIoPending = 997;
// WinInet numbers.
constexpr std::int32_t kErrorInternetTimeout = 12002;
constexpr std::int32_t kErrorInternetInternalError = 12004;
constexpr std::int32_t kErrorInternetInvalidUrl = 12005;
constexpr std::int32_t kErrorInternetUnrecognizedScheme = 12006;
constexpr std::int32_t kErrorInternetNameNotResolved = 12007;
constexpr std::int32_t kErrorInternetOperationCancelled = 12017;
constexpr std::int32_t kErrorInternetHandleExists = 12036;
constexpr std::int32_t kErrorInternetSecCertDateInvalid = 12037;
constexpr std::int32_t kErrorInternetSecCertCnInvalid = 12038;
constexpr std::int32_t kErrorInternetInvalidCa = 12045;
constexpr std::int32_t kErrorInternetCannotConnect = 12029;
constexpr std::int32_t kErrorInternetConnectionAborted = 12030;
constexpr std::int32_t kErrorInternetConnectionReset = 12031;
constexpr std::int32_t kErrorHttpInvalidServerResponse = 12152;
constexpr std::int32_t kErrorInternetSecurityChannelError = 12157;
constexpr std::int32_t kErrorInternetSecInvalidCert = 12169;

// The WinInet number of a libcurl result (a CURLcode). certVerifyResult is the OpenSSL
// verification result of the transfer (CURLINFO_SSL_VERIFYRESULT); it tells the certificate
// faults apart. 0 for success.
std::int32_t MapCurlResult(int curlCode, long certVerifyResult);

// The word that introduces an error number in the net log: "Winsock error" (10000 ... 11999),
// "WinInet error" (12000 ... 12174) or "Error".
const char* ErrorKindWord(std::int32_t code);
// The system text of an error number, with its line end; a generic text for unknown numbers.
std::string ErrorText(std::int32_t code);

}  // namespace NetEx
