#pragma once
#include <QByteArray>
#include <zlib.h>

namespace dz::test {

// gzip of `size` zero bytes, made a megabyte at a time: a small body that inflates to `size`,
// as a hostile server sends it.
inline QByteArray gzipOfZeros(qint64 size)
{
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray packed(64 * 1024, '\0');
    QByteArray out;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    for (qint64 done = 0; done < size; done += zeros.size()) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = uInt(zeros.size());
        const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(packed.data());
            z.avail_out = uInt(packed.size());
            deflate(&z, flush);
            out += packed.left(packed.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

} // namespace dz::test
