// The module's only exported symbol.
#include "lv2/nym3bandeq_lv2.h"

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? nym_lv2::descriptor() : nullptr;
}
