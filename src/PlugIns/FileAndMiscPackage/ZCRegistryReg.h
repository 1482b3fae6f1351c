// The registry actions' registration: their three rows, the value-type and root-key script constants.
#pragma once

namespace ZCFile::ZCRegistryReg {

// Called once by the plug-in's registration, at its place among the rows; isIDE adds the editor's parts.
void RegisterActions(bool isIDE);

}  // namespace ZCFile::ZCRegistryReg
