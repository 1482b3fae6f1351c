// The kit's use of qpdf shared by merging and stamping: opening without console output, writing through the
// entry's output, warnings handed to the log.
#pragma once

#include <memory>
#include <string>

#include "ZCPDFKitInternal.h"

class QPDF;

namespace ZCPDF::Kit {

// A document read from the file; qpdf prints nothing, its warnings wait for KitQpdfWarnings.
std::unique_ptr<QPDF> KitQpdfOpen(const std::string& file);
std::unique_ptr<QPDF> KitQpdfOpenMemory(const std::string& name, const std::string& bytes);
std::unique_ptr<QPDF> KitQpdfEmpty();
void KitQpdfWarnings(QPDF& pdf, const TKitLog& log);
void KitQpdfWrite(QPDF& pdf, TKitOutput& out);

}  // namespace ZCPDF::Kit
