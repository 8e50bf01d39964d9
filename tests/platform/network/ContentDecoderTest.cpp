/*
 * Tests that ContentDecoder restores HTTP bodies byte for byte, hands them on in bounded pieces
 * and reports bad input. The helpers build the bodies with zlib itself, so the decoder is checked
 * against an independent encoder. Each test gets a decoder from forEncoding, feeds it through
 * decode with a callback that receives the unpacked pieces and may stop the work by returning
 * false, then calls finish to learn whether the stream was complete. Every body gets a fresh
 * decoder.
 */
#include "ContentDecoder.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {
// `data` compressed as a gzip member (`gzip`) or a zlib stream (HTTP's "deflate").
QByteArray compressed(const QByteArray& data, bool gzip)
{
    // Adding 16 to the window bits makes zlib write a gzip header and trailer; without it the same
    // call writes a zlib wrapper.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + (gzip ? 16 : 0), 9, Z_DEFAULT_STRATEGY),
              Z_OK);
    // deflateBound needs the initialised stream, as the bound depends on its settings and wrapper.
    // With that much room a single Z_FINISH call must reach Z_STREAM_END; the surplus is cut off
    // below by total_out.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// `size` zero bytes as a gzip member, made without holding them.
QByteArray gzippedZeros(qint64 size)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    char buffer[64 * 1024];
    // The same block of zeros is fed again and again: 256 MB takes 256 rounds of 1 MB, and the
    // last one, which brings left to 0, switches to Z_FINISH. A size of 0 finishes in the first
    // round and gives a valid empty member.
    for (qint64 left = size;;) {
        const qint64 now = qMin<qint64>(left, zeros.size());
        left -= now;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        z.avail_in = uInt(now);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        // A full buffer may mean more output is waiting, so deflate is called again until it
        // leaves room. Only then is the input used up and next_in free to be reset.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            result = deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}

// Every third byte is random and the others are letters from a to e, so the data shrinks but stays
// far larger than one small chunk. The fixed seed gives the same bytes on every run.
QByteArray mixedBytes(qsizetype size)
{
    QByteArray data(size, '\0');
    QRandomGenerator random(7);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 3 == 0 ? random.bounded(256) : 'a' + i % 5);
    return data;
}
} // namespace

// 256 MB of zeros arrive as some 250 kB: the decoder hands them on in pieces of its bound, never more,
// and the reader stops it at its own limit with no more than one piece past it.
TEST(ContentDecoder, ABombIsUnpackedInBoundedPiecesAndStopsWhereTheReaderSays)
{
    const QByteArray bomb = gzippedZeros(qint64(256) * 1024 * 1024);
    ASSERT_LT(bomb.size(), 1024 * 1024);
    for (const qint64 limit : {qint64(-1), qint64(1024 * 1024)}) {
        SCOPED_TRACE(limit);
        std::optional<ContentDecoder> decoder = ContentDecoder::forEncoding("gzip");
        ASSERT_TRUE(decoder && decoder->decodes());
        qint64 total = 0;
        qsizetype largest = 0;
        // The piece that crosses the limit is counted before the callback refuses it. The total
        // was at most the limit before that piece, hence the bound of limit + PieceSize below.
        const bool whole = decoder->decode(bomb, [&](QByteArrayView piece) {
            largest = qMax(largest, piece.size());
            total += piece.size();
            return limit < 0 || total <= limit;
        });
        EXPECT_LE(largest, ContentDecoder::PieceSize);
        EXPECT_LE(decoder->largestPiece(), ContentDecoder::PieceSize);
        if (limit < 0) {
            EXPECT_TRUE(whole);
            EXPECT_EQ(total, qint64(256) * 1024 * 1024);
            EXPECT_TRUE(decoder->finish());
        } else {
            EXPECT_FALSE(whole);
            EXPECT_LE(total, limit + ContentDecoder::PieceSize);
        }
    }
}

TEST(ContentDecoder, EachEncodingComesBackAsSentInAnyPiecesAndADamagedOneSaysSo)
{
    const QByteArray original = mixedBytes(300 * 1000);
    const struct {
        const char* encoding;
        QByteArray body;
    } cases[] = {
        {"gzip", compressed(original, true)},
        {"GZip ", compressed(original, true)},
        {"x-gzip", compressed(original, true)},
        {"deflate", compressed(original, false)},
        {"", original},
        {"identity", original},
    };
    for (const auto& c : cases) {
        for (const qsizetype chunk : {qsizetype(1), qsizetype(997), qsizetype(1024 * 1024)}) {
            SCOPED_TRACE(std::string(c.encoding) + " in pieces of " + std::to_string(chunk));
            // One byte at a time is slow for the whole: a part of it shows the same.
            const QByteArray body = chunk == 1 ? c.body.left(5000) : c.body;
            std::optional<ContentDecoder> decoder = ContentDecoder::forEncoding(c.encoding);
            ASSERT_TRUE(decoder);
            QByteArray out;
            for (qsizetype at = 0; at < body.size(); at += chunk) {
                // The last piece is shorter: 300000 plain bytes in steps of 997 make 300 full
                // pieces and one of 900.
                ASSERT_TRUE(decoder->decode(QByteArrayView(body).sliced(at, qMin(chunk, body.size() - at)),
                                            [&](QByteArrayView piece) {
                                                EXPECT_LE(piece.size(), ContentDecoder::PieceSize);
                                                out += piece;
                                                return true;
                                            }))
                    << decoder->error().toStdString();
            }
            // The body was cut to 5000 bytes, so only a prefix can be compared and finish is not
            // asked.
            if (chunk == 1) {
                EXPECT_TRUE(original.startsWith(out));
                continue;
            }
            EXPECT_EQ(out.size(), original.size());
            EXPECT_TRUE(out == original);
            EXPECT_TRUE(decoder->finish());
        }
    }

    const auto keepAll = [](QByteArrayView) { return true; };
    const QByteArray gzip = compressed(original, true);
    // Cut short: told at the end.
    std::optional<ContentDecoder> cut = ContentDecoder::forEncoding("gzip");
    ASSERT_TRUE(cut->decode(QByteArrayView(gzip).first(gzip.size() / 2), keepAll));
    EXPECT_FALSE(cut->finish());
    EXPECT_EQ(cut->error(), QStringLiteral("The compressed data ended too early."));
    // Damaged, and followed by more: told at once.
    QByteArray damaged = gzip;
    // Offsets 20 and 21 lie past the 10-byte gzip header, so the compressed data is hit and not
    // the format mark. XOR with a nonzero value is sure to change each byte.
    damaged[20] = char(damaged[20] ^ 0x55);
    damaged[21] = char(damaged[21] ^ 0x55);
    std::optional<ContentDecoder> broken = ContentDecoder::forEncoding("gzip");
    EXPECT_FALSE(broken->decode(damaged, keepAll));
    EXPECT_TRUE(broken->error().startsWith(QStringLiteral("The compressed data is damaged")))
        << broken->error().toStdString();
    // Bytes after the end of a complete zlib stream must be refused too, with some error text.
    std::optional<ContentDecoder> longer = ContentDecoder::forEncoding("deflate");
    EXPECT_FALSE(longer->decode(compressed(original, false) + "more", keepAll));
    EXPECT_FALSE(longer->error().isEmpty());
    // An encoding it does not unpack is none.
    for (const char* other : {"br", "zstd", "compress", "gzip, br"})
        EXPECT_FALSE(ContentDecoder::forEncoding(other).has_value()) << other;
}
