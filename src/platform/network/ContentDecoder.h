#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Undoes the content encoding of an HTTP body ("gzip", "deflate", or none) as it arrives, in pieces of
// at most PieceSize bytes, each handed on before the next is made: a small answer that unpacks far never
// lies in memory whole, and the reader can stop it at its own limit.
class ContentDecoder {
public:
    static constexpr qsizetype PieceSize = 64 * 1024;
    // The encodings asked for in a request, so that the answer comes in one of them.
    static inline const QByteArray AcceptedEncodings = QByteArrayLiteral("gzip, deflate");

    // Nothing for an encoding it does not decode; the value of a "Content-Encoding" header.
    static std::optional<ContentDecoder> forEncoding(const QByteArray& contentEncoding);

    ContentDecoder(ContentDecoder&&) noexcept;
    ContentDecoder& operator=(ContentDecoder&&) noexcept;
    ~ContentDecoder();

    bool decodes() const { return m_stream != nullptr; }
    // Decodes `input`, handing each piece to `piece`, which answers false to stop; answers false when
    // it stopped or the data is damaged (then error() says why).
    bool decode(QByteArrayView input, const std::function<bool(QByteArrayView)>& piece);
    // At the body's end: whether the encoded data ended where it should.
    bool finish();
    const QString& error() const { return m_error; }
    // The largest piece handed on so far.
    qsizetype largestPiece() const { return m_largestPiece; }

private:
    struct Stream;
    explicit ContentDecoder(std::unique_ptr<Stream> stream);

    std::unique_ptr<Stream> m_stream;
    QByteArray m_output;
    QString m_error;
    qsizetype m_largestPiece = 0;
    bool m_ended = false;
};
