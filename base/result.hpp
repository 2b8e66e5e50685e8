// Errors as values: every fallible operation returns Result<T>.
#pragma once

#include <exception>
#include <expected>
#include <new>
#include <string>
#include <utility>

namespace velmora {

// `text` is what users and tests compare; `debug` is the developer's form
// (the kind of failure and its details), written by start-up failure reports.
class Error {
public:
    explicit Error(std::string text) : text_(std::move(text)) {}
    Error(std::string text, std::string debug) : text_(std::move(text)), debug_(std::move(debug)) {}

    const std::string& text() const noexcept { return text_; }
    std::string debug() const { return debug_.empty() ? "Error(\"" + text_ + "\")" : debug_; }

    friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::string debug_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> fail(std::string text, std::string debug) {
    return std::unexpected(Error(std::move(text), std::move(debug)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// The exception being handled as an error value; call it inside a catch block. An
// allocation failure reads "out of memory", short enough to need no allocation itself.
inline Error current_exception_error() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Error("out of memory");
    } catch (const std::exception& e) {
        try {
            return Error(e.what());
        } catch (...) {
            return Error("out of memory");
        }
    } catch (...) {
        return Error("unknown error");
    }
}

}  // namespace velmora

// Evaluates a Result; on error returns it from the enclosing function, otherwise yields the value.
#define TRY(expr)                                                                 \
    ({                                                                            \
        auto&& velmora_try_result_ = (expr);                                      \
        if (!velmora_try_result_) return ::std::unexpected(std::move(velmora_try_result_).error()); \
        std::move(velmora_try_result_).value();                                   \
    })

// The same for coroutines returning an awaitable<Result<T>>.
#define CO_TRY(expr)                                                              \
    ({                                                                            \
        auto&& velmora_try_result_ = (expr);                                      \
        if (!velmora_try_result_) co_return ::std::unexpected(std::move(velmora_try_result_).error()); \
        std::move(velmora_try_result_).value();                                   \
    })
