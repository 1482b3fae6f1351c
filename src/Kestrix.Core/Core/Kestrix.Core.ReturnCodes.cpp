/*
 * Maps an engine result code to the spelling of its constant through a single switch, without
 * keeping any state.
 */
#include "Core/Kestrix.Core.ReturnCodes.h"

namespace Kestrix {

String ReturnCodeToText(Integer code) {
  using namespace ReturnCodes;
  // The codes have gaps, so a value cannot serve as a table index: 17 is PARAMFILEERROR, 18 falls
  // to the default and 21 is PROJECTINFOREADONLY. A constant added to the header needs a case here
  // as well, or its code is reported as unknown.
  switch (code) {
    case OK: return u"OK";
    case BUILDFAILED: return u"BUILDFAILED";
    case INVALIDARGS: return u"INVALIDARGS";
    case FILENOTFOUND: return u"FILENOTFOUND";
    case EXPECTEDLOGFILE: return u"EXPECTEDLOGFILE";
    case LOGFILEPROBLEM: return u"LOGFILEPROBLEM";
    case INVALIDPROJECT: return u"INVALIDPROJECT";
    case PROJTHREADEXCEPTION: return u"PROJTHREADEXCEPTION";
    case RUNABORTED: return u"RUNABORTED";
    case PROJECTLOADERROR: return u"PROJECTLOADERROR";
    case INITERROR: return u"INITERROR";
    case VALIDATIONERROR: return u"VALIDATIONERROR";
    case PACKAGEERROR: return u"PACKAGEERROR";
    case REQUIREDPACKAGENOTLOADED: return u"REQUIREDPACKAGENOTLOADED";
    case ERRORSETTINGVARIABLE: return u"ERRORSETTINGVARIABLE";
    case UNHANDLEDEXCEPTION: return u"UNHANDLEDEXCEPTION";
    case PARAMFILEMISSING: return u"PARAMFILEMISSING";
    case PARAMFILEERROR: return u"PARAMFILEERROR";
    case PROJECTINFOREADONLY: return u"PROJECTINFOREADONLY";
    case EMPTYMAINACTIONLIST: return u"EMPTYMAINACTIONLIST";
    case NOMSXML: return u"NOMSXML";
    case TERMINATED: return u"TERMINATED";
    default: return u"Unknown Error Code";
  }
}

}  // namespace Kestrix
