// The procedure tables: for each registered interface, one forwarding function per
// operation, in slot order, and the map through which "PROC_TABLE:" names find them.
#include <Tavelin/TavelinProcTables.h>

#include "api/forwarder.h"
#include "api/interface_implementations.h"
#include "api/interface_list.h"
#include "api/interface_registry.h"

namespace Tavelin {
namespace {

template <class Interface, class Manager>
Interface* interfaceOf()
{
    return Manager::get();
}

// Every table is a run of function pointers, one per operation.
template <class Table>
constexpr size_t slotsOf()
{
    static_assert(sizeof(Table) % sizeof(void (*)()) == 0, "a table holds only function pointers");
    return sizeof(Table) / sizeof(void (*)());
}

// _<Operation>: the forwarder of one operation to the interface singleton.
#define TVL_DEFINE_FORWARDER(Noun, Op) \
    constexpr auto _##Op = &Forwarder<&ITVL##Noun::Op, &interfaceOf<ITVL##Noun, CTVL##Noun::Manager>>::call;
#define TVL_TABLE_SLOT(Noun, Op) _##Op,
#define TVL_COUNT_SLOT(Noun, Op) +1
// The table is filled by position, so a slot listed out of order would hold another
// operation of the same signature without a word from the compiler: each named slot
// must hold its own forwarder.
#define TVL_CHECK_SLOT(Noun, Op) \
    static_assert(kTVL##Noun##_ProcTable.Op == _##Op, "slot " #Op " of TVL" #Noun "_ProcTable is listed in order");
// The forwarders of an interface and its table, which must list every slot of its type.
#define TVL_DEFINE_TABLE(Noun, Version)                                                               \
    TVL_##Noun##_OPERATIONS(TVL_DEFINE_FORWARDER)                                                     \
    constexpr TVL##Noun##_ProcTable kTVL##Noun##_ProcTable = {TVL_##Noun##_OPERATIONS(TVL_TABLE_SLOT)}; \
    static_assert((0 TVL_##Noun##_OPERATIONS(TVL_COUNT_SLOT)) == slotsOf<TVL##Noun##_ProcTable>(),        \
                  "every slot of TVL" #Noun "_ProcTable is listed");                                  \
    TVL_##Noun##_OPERATIONS(TVL_CHECK_SLOT)

TVL_INTERFACES(TVL_DEFINE_TABLE)

#define TVL_C_ITEM(Noun, Version) \
    {"ITVL" #Noun, {Version, 0, &kTVL##Noun##_ProcTable, slotsOf<TVL##Noun##_ProcTable>()}},

const CInterfaceMap kCInterfaceMap = {TVL_INTERFACES(TVL_C_ITEM)};

#undef TVL_C_ITEM
#undef TVL_DEFINE_TABLE
#undef TVL_CHECK_SLOT
#undef TVL_COUNT_SLOT
#undef TVL_TABLE_SLOT
#undef TVL_DEFINE_FORWARDER

} // namespace

const CInterfaceMap& cInterfaceMap() { return kCInterfaceMap; }

} // namespace Tavelin
