// Record notifications: reading the take's name, directory, suffix and path out of the
// payload the host sent.
#include "bidirection/tvl_record_notify.h"

#include "bidirection/json_members.h"

namespace Tavelin {

uint64_t CTVLRecordNotify::registerHandle()
{
    return Manager::get()->registerObject(std::static_pointer_cast<CTVLRecordNotify>(shared_from_this()));
}

const std::string* CTVLRecordNotify::memberText(std::optional<std::string>& slot, const char* name)
{
    if (!slot) {
        // The payload never changes, so an unusable member stays unusable: nothing is
        // kept and the next request reads it again.
        const std::string* value = bidirection::stringMember(payload_, name);
        if (!value) return nullptr;
        slot = *value;
    }
    return &*slot;
}

ETVLError CTVLRecordNotify::answer(std::optional<std::string>& slot, const char* name, const char** text)
{
    std::lock_guard lock(textsMutex_);
    const std::string* kept = memberText(slot, name);
    if (!kept) return TVLError_NoData;
    *text = kept->c_str();
    return TVLError_None;
}

ETVLError CTVLRecordNotify::getTakeName(const char** text) { return answer(takeName_, "TakeName", text); }

ETVLError CTVLRecordNotify::getTakeSaveDir(const char** text) { return answer(takeSaveDir_, "TakeDir", text); }

ETVLError CTVLRecordNotify::getTakeFileSuffix(const char** text) { return answer(takeFileSuffix_, "Suffix", text); }

ETVLError CTVLRecordNotify::getTakePath(const char** text)
{
    std::lock_guard lock(textsMutex_);
    if (!takePath_) {
        const std::string* name = memberText(takeName_, "TakeName");
        if (!name) return TVLError_NoData;
        const std::string* dir = memberText(takeSaveDir_, "TakeDir");
        if (!dir) return TVLError_NoData;
        const std::string* suffix = memberText(takeFileSuffix_, "Suffix");
        if (!suffix) return TVLError_NoData;
        takePath_ = *dir + "/" + *name + "." + *suffix;
    }
    *text = takePath_->c_str();
    return TVLError_None;
}

} // namespace Tavelin
