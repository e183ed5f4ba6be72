#pragma once
// The exception hierarchy the code raises and catches by class. Destructors
// never throw; work that used to be committed when an object was freed is an
// explicit Commit()/Finish() call.
#include <stdexcept>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

#define RTL_EXCEPTION(Name, Base)                       \
    class Name : public Base {                          \
    public:                                             \
        using Base::Base;                               \
    }

RTL_EXCEPTION(EAbort, Exception);
RTL_EXCEPTION(EConvertError, Exception);
RTL_EXCEPTION(EOutOfMemory, Exception);
RTL_EXCEPTION(EListError, Exception);
RTL_EXCEPTION(EStringListError, EListError);
RTL_EXCEPTION(EInOutError, Exception);
RTL_EXCEPTION(EStreamError, Exception);
RTL_EXCEPTION(EFileStreamError, EStreamError);
RTL_EXCEPTION(EFCreateError, EFileStreamError);
RTL_EXCEPTION(EFOpenError, EFileStreamError);
RTL_EXCEPTION(EReadError, EStreamError);
RTL_EXCEPTION(EWriteError, EStreamError);
RTL_EXCEPTION(EOSError, Exception);
RTL_EXCEPTION(EOverflow, Exception);
RTL_EXCEPTION(EZeroDivide, Exception);

#undef RTL_EXCEPTION

}  // namespace rtl
