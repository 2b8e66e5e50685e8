#include "platform/url/idna.hpp"

#include <windows.h>

#include "platform/os/native_text.hpp"
#include "platform/url/encode_sets.hpp"

namespace velmora::url::detail {

// Windows' own IDNA conversion: its mapping and checks stand in for ICU's UTS 46 processing
// and may differ from it on rare domains.
Result<std::string> uts46_to_ascii(std::string_view domain) {
    const os::NativeString wide = os::to_native(domain);
    if (wide.size() > 0x7FFFFFF) return fail(std::string(idna_error));
    const int length = ::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (length <= 0) return fail(std::string(idna_error));
    os::NativeString ascii(static_cast<std::size_t>(length), L'\0');
    if (::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), length) != length)
        return fail(std::string(idna_error));
    std::string out = os::to_utf8(ascii);
    for (char& c : out) c = ascii::to_lower(c);
    return out;
}

}  // namespace velmora::url::detail
