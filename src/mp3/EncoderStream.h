#pragma once

#include <cstdint>

#include "VantEnc.h"

// One stream opened with beInitStream. Its destructor ends it with
// beCloseStream, on every path out of the encoding (done, failed, stopped,
// out of memory), so the library's stream table never fills up. The library
// that close comes from must stay loaded until the object has died.
class TEncoderStream {
public:
    TEncoderStream(VantEncCloseStream close, uint32_t handle) : m_close(close), m_handle(handle) {}
    ~TEncoderStream()
    {
        m_close(m_handle); // its result tells nothing the job could act on
    }
    TEncoderStream(const TEncoderStream&) = delete;
    TEncoderStream& operator=(const TEncoderStream&) = delete;

    uint32_t Handle() const { return m_handle; }

private:
    VantEncCloseStream m_close;
    uint32_t m_handle;
};
