// Reassembling split messages in order, with bounded memory.
#include "zozud/packet_assembly.h"

#include "common/little_endian.h"
#include "zozud/packet.h"
#include "zozud/packet_builder.h"

namespace zozud {

void PacketAssembly::push(const Buffer& body, uint64_t now_ms)
{
    using namespace protocol;
    const std::size_t size = body.size();
    if (size < 1) return;
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    if (p[0] == kMarkerWhole) {
        finish(body[1]);
        return;
    }
    if (p[0] != kMarkerPart || size < kPartHeaderBytes) return;
    const uint32_t listId = Tavelin::le::readU32(p + 1);
    const uint16_t index = Tavelin::le::readU16(p + 5);
    const uint16_t count = Tavelin::le::readU16(p + 7);
    const std::size_t length = size - kPartHeaderBytes;
    const bool isWellFormed = count >= 2 && count <= kMaxParts && index < count && length >= 1 &&
                              length <= kPartPayloadBytes;
    if (!isWellFormed) return;

    if (partial_ && now_ms - partial_->startedMs > maxAgeMs_) drop();
    if (partial_ && partial_->listId != listId) drop(); // its remaining parts were lost
    if (!partial_) {
        if (index != 0 || droppedListId_ == listId) return; // an earlier part was lost
        droppedListId_.reset();
        partial_ = Partial{listId, count, 0, now_ms, std::string()};
    } else if (index != partial_->next || count != partial_->count) {
        drop(); // repeated, out of order, or inconsistent
        return;
    }
    partial_->bytes.append(reinterpret_cast<const char*>(p + kPartHeaderBytes), length);
    if (++partial_->next < partial_->count) return;
    const Buffer message(partial_->bytes);
    drop(); // done with this id: a repeated copy of its parts starts nothing
    finish(message);
}

std::optional<Buffer> PacketAssembly::fetch()
{
    if (ready_.empty()) return std::nullopt;
    Buffer message = std::move(ready_.front());
    ready_.pop_front();
    return message;
}

void PacketAssembly::drop()
{
    droppedListId_ = partial_->listId;
    partial_.reset();
}

void PacketAssembly::finish(Buffer message)
{
    // The owner fetches after every push, so the queue is short; the bound only keeps a
    // careless owner from growing it.
    if (ready_.size() == kMaxReadyMessages) ready_.pop_front();
    ready_.push_back(std::move(message));
}

} // namespace zozud
