/*
 * Turns an HTTP body, fed in chunks as it arrives, into plain bytes passed on through a callback.
 * forEncoding() picks the mode: without a zlib stream the input is only cut into pieces, with one
 * it goes through inflate() into a single reused buffer. The stream keeps its state between
 * decode() calls, so chunks must come in order; finish() comes last and tells whether the
 * compressed data reached its own end. The first error is kept and stops later decoding.
 */
#include "ContentDecoder.h"

#include <zlib.h>

// zlib's inner state points back at its z_stream, so the struct lives on the heap and keeps its
// address when a ContentDecoder is moved. inflateEnd() runs only after inflateInit2() has
// succeeded.
struct ContentDecoder::Stream {
    z_stream z{};
    bool initialised = false;
    ~Stream()
    {
        if (initialised)
            inflateEnd(&z);
    }
};

std::optional<ContentDecoder> ContentDecoder::forEncoding(const QByteArray& contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return ContentDecoder(nullptr);
    if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
        return std::nullopt;
    auto stream = std::make_unique<Stream>();
    // 32 added to the window bits: a gzip or a zlib header, whichever comes.
    if (inflateInit2(&stream->z, MAX_WBITS + 32) != Z_OK)
        return std::nullopt;
    stream->initialised = true;
    return ContentDecoder(std::move(stream));
}

ContentDecoder::ContentDecoder(std::unique_ptr<Stream> stream) : m_stream(std::move(stream))
{
    if (m_stream)
        m_output.resize(PieceSize);
}

ContentDecoder::ContentDecoder(ContentDecoder&&) noexcept = default;
ContentDecoder& ContentDecoder::operator=(ContentDecoder&&) noexcept = default;
ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::decode(QByteArrayView input, const std::function<bool(QByteArrayView)>& piece)
{
    if (!m_stream) {
        for (qsizetype at = 0; at < input.size(); at += PieceSize) {
            const QByteArrayView part = input.sliced(at, qMin(PieceSize, input.size() - at));
            m_largestPiece = qMax(m_largestPiece, part.size());
            if (!piece(part))
                return false;
        }
        return true;
    }
    if (!m_error.isEmpty())
        return false;
    // An earlier call ended exactly at the end of the stream: an empty chunk is fine, a further
    // byte is an error.
    if (m_ended) {
        if (!input.isEmpty())
            m_error = QStringLiteral("The server sent more after the end of the compressed data.");
        return input.isEmpty();
    }
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    // Until all of the input is taken and no more output waits inside the stream.
    for (;;) {
        // Each round refills the buffer from its start, so a piece is valid only during the
        // callback. 200 KB unpacked from one chunk comes as three pieces of 64 KB and one of 8 KB.
        z.next_out = reinterpret_cast<Bytef*>(m_output.data());
        z.avail_out = uInt(m_output.size());
        const int result = inflate(&z, Z_NO_FLUSH);
        const qsizetype made = m_output.size() - qsizetype(z.avail_out);
        // Z_BUF_ERROR only means that no progress was possible, so it is not damage. Z_NEED_DICT
        // ends up here as well.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            m_error = QStringLiteral("The compressed data is damaged: %1")
                          .arg(QString::fromLatin1(z.msg ? z.msg : "unknown error"));
            return false;
        }
        if (made > 0) {
            m_largestPiece = qMax(m_largestPiece, made);
            if (!piece(QByteArrayView(m_output.constData(), made)))
                return false;
        }
        if (result == Z_STREAM_END) {
            m_ended = true;
            if (z.avail_in > 0) {
                m_error = QStringLiteral("The server sent more after the end of the compressed data.");
                return false;
            }
            return true;
        }
        // Output space left over means zlib wanted more input than there was.
        if (z.avail_in == 0 && z.avail_out > 0)
            return true;
        if (result == Z_BUF_ERROR && made == 0)
            return true;
    }
}

bool ContentDecoder::finish()
{
    if (!m_stream || m_ended)
        return m_error.isEmpty();
    if (m_error.isEmpty())
        m_error = QStringLiteral("The compressed data ended too early.");
    return false;
}
