// On Windows Qt converts only the Unicode forms and Latin-1; every other
// character set goes through the system's code page for it.
#include "ui/text_converter.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <string_view>

#include <windows.h>

namespace sqlpane::ui {
namespace {

// EUC-KR's code page, and Unified Hangul's, which holds EUC-KR whole.
constexpr UINT euc_kr = 51949, unified_hangul = 949;

struct Page {
    std::string_view encoding;
    UINT code_page;
};

// The codecs the server's character sets are known by, as code pages.
constexpr std::array pages{
    Page{"US-ASCII", 20127},    Page{"windows-1252", 1252}, Page{"ISO-8859-2", 28592},
    Page{"ISO-8859-9", 28599},  Page{"ISO-8859-13", 28603}, Page{"ISO-8859-7", 28597},
    Page{"ISO-8859-8", 28598},  Page{"windows-1250", 1250}, Page{"windows-1251", 1251},
    Page{"windows-1256", 1256}, Page{"windows-1257", 1257}, Page{"IBM850", 850},
    Page{"IBM852", 852},        Page{"IBM866", 866},        Page{"KOI8-R", 20866},
    Page{"KOI8-U", 21866},      Page{"TIS-620", 874},       Page{"Shift_JIS", 932},
    Page{"windows-31j", 932},   Page{"EUC-JP", 20932},      Page{"EUC-KR", 51949},
    Page{"GBK", 936},           Page{"GB2312", 936},        Page{"Big5", 950},
};

// Unified Hangul stands in where the system has no EUC-KR page, its extra
// double bytes refused when encoding.

UINT code_page_of(const std::string& encoding) {
    // Names are compared exactly, case included: "shift_jis" finds no row and gives 0, which
    // callers read as no code page.
    for (const Page& p : pages)
        if (p.encoding == encoding) {
            // Being in the table is not enough, since a page may not be installed on this system.
            if (IsValidCodePage(p.code_page))
                return p.code_page;
            if (p.code_page == euc_kr && IsValidCodePage(unified_hangul))
                return unified_hangul;
            return 0;
        }
    return 0;
}

// EUC-KR's double bytes both lie in 0xA1..0xFE.
bool euc_kr_bytes(const QByteArray& bytes) {
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && (b < 0xa1 || b > 0xfe))
            return false;
    }
    return true;
}

} // namespace

// Holds one of two routes, settled in the constructor. With code_page 0 the work goes to Qt's
// converters; otherwise the decoder is invalid and stays unused.
struct TextConverter::State {
    // Kept because encode builds a new Qt encoder from it on each call.
    std::string name;
    UINT code_page = 0; // 0: Qt's own converter
    mutable QStringDecoder decoder;
};

TextConverter::TextConverter(const std::string& encoding)
    : state_(std::make_unique<State>(State{encoding, 0, QStringDecoder(encoding.c_str())})) {
    // Qt comes first, and the table is asked only for names Qt does not know. Where Qt lacks
    // "Shift_JIS", page 932 is used if installed.
    if (!state_->decoder.isValid())
        state_->code_page = code_page_of(encoding);
}

TextConverter::~TextConverter() = default;

bool TextConverter::valid() const {
    // False when neither route exists. Check it before decode, which does not report that case;
    // encode gives nullopt.
    return state_->code_page != 0 || state_->decoder.isValid();
}

QString TextConverter::decode(QByteArrayView bytes) const {
    if (state_->code_page == 0) {
        // Clears what an unfinished sequence in an earlier call left behind, so each call stands
        // alone.
        state_->decoder.resetState();
        return state_->decoder.decode(bytes);
    }
    // The system call treats a length of zero as an error, so empty input is answered here.
    if (bytes.isEmpty())
        return {};
    const int in = static_cast<int>(bytes.size());
    // The first call only measures and the second fills the buffer. Flags of 0 leave out
    // MB_ERR_INVALID_CHARS, so malformed bytes do not make the call fail.
    const int n = MultiByteToWideChar(state_->code_page, 0, bytes.data(), in, nullptr, 0);
    QString text(n, Qt::Uninitialized);
    MultiByteToWideChar(state_->code_page, 0, bytes.data(), in,
                        reinterpret_cast<wchar_t*>(text.data()), n);
    return text;
}

std::optional<QByteArray> TextConverter::encode(const QString& text) const {
    if (state_->code_page == 0) {
        QStringEncoder strict(state_->name.c_str(), QStringConverter::Flag::Stateless);
        QByteArray bytes = strict.encode(text);
        if (!strict.isValid() || strict.hasError())
            return std::nullopt;
        return bytes;
    }
    // Without this, an empty text would measure as 0 bytes below and be refused as if it could not
    // be encoded.
    if (text.isEmpty())
        return QByteArray();
    // The cast holds because wchar_t is 16 bits wide on Windows, the same as a QString unit.
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int in = static_cast<int>(text.size());
    BOOL defaulted = FALSE;
    // WC_NO_BEST_FIT_CHARS stops the system from putting a look-alike in place of a missing
    // character without setting `defaulted`. A UTF-8 page could not be added to the table as it
    // stands, because that page demands a null pointer for this flag.
    const int n = WideCharToMultiByte(state_->code_page, WC_NO_BEST_FIT_CHARS, wide, in, nullptr, 0,
                                      nullptr, &defaulted);
    if (n <= 0 || defaulted)
        return std::nullopt;
    // The input length is passed explicitly, so n counts no terminating zero and the buffer is
    // exactly the encoded text.
    QByteArray bytes(n, Qt::Uninitialized);
    // Page, flags and input must match the measuring call, or n may not fit the result.
    WideCharToMultiByte(state_->code_page, WC_NO_BEST_FIT_CHARS, wide, in, bytes.data(), n, nullptr,
                        &defaulted);
    if (defaulted || (state_->code_page == unified_hangul && !euc_kr_bytes(bytes)))
        return std::nullopt;
    return bytes;
}

} // namespace sqlpane::ui
