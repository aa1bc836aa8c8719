/*
 * Hashes with the BLAKE2 library's blake2sp state, held through the forward-declared State so
 * blake2.h stays out of the header. Final re-initialises that state, so one object can hash
 * several messages in turn.
 */
#include "common/blake2sp.h"

#include <blake2.h>

struct Blake2sp::State {
    blake2sp_state s;
};

Blake2sp::Blake2sp() : state_(std::make_unique<State>()) { blake2sp_init(&state_->s, kDigestSize); }

Blake2sp::~Blake2sp() = default;

void Blake2sp::Update(const void* data, std::size_t size) {
    if (size == 0) return;
    blake2sp_update(&state_->s, static_cast<const std::uint8_t*>(data), size);
}

Blake2sp::Digest Blake2sp::Final() {
    Digest digest{};
    blake2sp_final(&state_->s, digest.data(), digest.size());
    blake2sp_init(&state_->s, kDigestSize);
    return digest;
}

Blake2sp::Digest Blake2sp::Of(const void* data, std::size_t size) {
    Blake2sp hash;
    hash.Update(data, size);
    return hash.Final();
}
