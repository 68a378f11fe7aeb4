/*
 * Builds gzip data that unpacks to a given number of MiB of zeros. One MiB is compressed and its
 * block repeated, so the unpacked data never exists in memory as a whole. Each size is made once
 * and kept for later calls.
 */
#include "control/fault_bodies.h"

#include <zlib.h>

#include <map>
#include <mutex>
#include <vector>

namespace sim {
namespace {

constexpr size_t kMib = 1 << 20;

// Raw deflate of one MiB of zeros, ended by a full flush, so that every such block
// reads the same and they can be repeated; `finish` adds the final empty block.
std::string deflateBlock(z_stream& stream, const std::vector<unsigned char>& zeros, int flush) {
    std::string out;
    stream.next_in = const_cast<unsigned char*>(zeros.data());
    stream.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
    unsigned char chunk[16384];
    // A completely filled chunk may mean more output is pending, so this runs until deflate leaves
    // room to spare.
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        deflate(&stream, flush);
        out.append(reinterpret_cast<char*>(chunk), sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
    return out;
}

void putLittleEndian(std::string& out, uLong value) {
    for (int index = 0; index < 4; ++index) out += static_cast<char>((value >> (8 * index)) & 0xff);
}

std::string makeGzipOfZeros(long long inflatedMib) {
    std::vector<unsigned char> zeros(kMib, 0);
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string first = deflateBlock(stream, zeros, Z_FULL_FLUSH);
    std::string repeated = deflateBlock(stream, zeros, Z_FULL_FLUSH);
    std::string last = deflateBlock(stream, zeros, Z_FINISH);
    deflateEnd(&stream);

    uLong blockCrc = crc32(0, zeros.data(), static_cast<uInt>(zeros.size()));
    uLong crc = blockCrc;
    // The length is explicit because the header holds zero bytes, at which a plain C string would
    // end.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += first;
    // Starts at 1 since `first` is the first MiB; combining checksums avoids hashing the unpacked
    // size.
    for (long long index = 1; index < inflatedMib; ++index) {
        out += repeated;
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(kMib));
    }
    out += last;
    putLittleEndian(out, crc);
    // The length is stored modulo 2^32: 4096 MiB gives 0, 4097 MiB gives 1048576.
    putLittleEndian(out, static_cast<uLong>((static_cast<unsigned long long>(inflatedMib) * kMib) & 0xffffffffu));
    return out;
}

}  // namespace

const std::string& gzipOfZeros(long long inflatedMib) {
    static std::mutex mu;
    static std::map<long long, std::string> made;
    std::lock_guard lock(mu);
    auto it = made.find(inflatedMib);
    if (it == made.end()) it = made.emplace(inflatedMib, makeGzipOfZeros(inflatedMib)).first;
    // The reference outlives the lock because map nodes do not move and nothing is erased.
    return it->second;
}

}  // namespace sim
