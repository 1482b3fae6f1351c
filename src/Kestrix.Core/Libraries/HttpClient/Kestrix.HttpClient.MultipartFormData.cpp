/*
 * Builds a multipart/form-data body in one memory stream and picks content types from file
 * extensions. Each added field, file or stream is appended at once as a part: delimiter line,
 * headers, blank line, content, CRLF. Generate then writes the closing delimiter and hands the
 * stream to the caller, after which the object accepts no more parts. The extension map is shared
 * by all forms and is built once, from a built-in table overlaid with what the registry holds.
 */
#include "Libraries/HttpClient/Kestrix.HttpClient.MultipartFormData.h"

#include <filesystem>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.RegistryStore.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

// The base layer of the extension map. Keys must be lower case and begin with the dot, because
// lookups lower-case the extension first and compare it whole. A registry entry for the same
// extension replaces the row, so a type listed here is a default and not a guarantee. Should two
// rows share a key, the later one wins.
constexpr const char16_t* kBuiltInMimeTypes[][2] = {
    {u".3dm", u"x-world/x-3dmf"},
    {u".a", u"application/octet-stream"},
    {u".aab", u"application/x-authorware-bin"},
    {u".aam", u"application/x-authorware-map"},
    {u".aas", u"application/x-authorware-seg"},
    {u".abc", u"text/vnd.abc"},
    {u".acg", u"text/html"},
    {u".afl", u"video/animaflex"},
    {u".aif", u"audio/aiff"},
    {u".aim", u"application/x-aim"},
    {u".aip", u"text/x-audiosoft-intra"},
    {u".ani", u"application/x-navi-animation"},
    {u".aos", u"application/x-nokia-9000-communicator-add-on-software"},
    {u".aps", u"application/mime"},
    {u".arc", u"application/octet-stream"},
    {u".arj", u"application/arj"},
    {u".art", u"image/x-jg"},
    {u".asf", u"video/x-ms-asf"},
    {u".asm", u"text/x-asm"},
    {u".asp", u"text/asp"},
    {u".asx", u"application/x-mplayer2"},
    {u".avi", u"video/x-msvideo"},
    {u".avs", u"video/avs-video"},
    {u".b", u"application/octet-stream"},
    {u".bcpio", u"application/x-bcpio"},
    {u".bin", u"application/x-macbinary"},
    {u".bmp", u"image/x-windows-bmp"},
    {u".boo", u"application/book"},
    {u".boz", u"application/x-bzip2"},
    {u".bsh", u"application/x-bsh"},
    {u".bz2", u"application/x-bzip2"},
    {u".c", u"text/x-c"},
    {u".c++", u"text/plain"},
    {u".cat", u"application/vnd.ms-pki.seccat"},
    {u".cca", u"application/clariscad"},
    {u".cco", u"application/x-cocoa"},
    {u".cdf", u"application/cdf"},
    {u".cer", u"application/pkix-cert"},
    {u".cha", u"application/x-chat"},
    {u".class", u"application/x-java-class"},
    {u".com", u"text/plain"},
    {u".con", u"application/x-conference"},
    {u".cpi", u"application/x-cpio"},
    {u".cpp", u"text/x-c"},
    {u".cpt", u"application/x-compactpro"},
    {u".crl", u"application/pkix-crl"},
    {u".crt", u"application/x-x509-ca-cert"},
    {u".csh", u"text/x-script.csh"},
    {u".css", u"text/css"},
    {u".cxx", u"text/plain"},
    {u".d", u"text/x-d"},
    {u".dcr", u"application/x-director"},
    {u".deepv", u"application/x-deepv"},
    {u".def", u"text/plain"},
    {u".der", u"application/x-x509-ca-cert"},
    {u".dif", u"video/x-dv"},
    {u".dir", u"application/x-director"},
    {u".doc", u"application/msword"},
    {u".dot", u"application/msword"},
    {u".drw", u"application/drafting"},
    {u".dum", u"application/octet-stream"},
    {u".dvi", u"application/x-dvi"},
    {u".dwf", u"model/vnd.dwf"},
    {u".dwg", u"image/x-dwg"},
    {u".dxf", u"image/x-dwg"},
    {u".dxr", u"application/x-director"},
    {u".e", u"text/x-e"},
    {u".elc", u"application/x-elc"},
    {u".env", u"application/x-envoy"},
    {u".eps", u"application/postscript"},
    {u".etx", u"text/x-setext"},
    {u".evy", u"application/envoy"},
    {u".exe", u"application/octet-stream"},
    {u".f", u"text/x-fortran"},
    {u".f77", u"text/x-fortran"},
    {u".f90", u"text/x-fortran"},
    {u".fdf", u"application/vnd.fdf"},
    {u".fif", u"image/fif"},
    {u".fli", u"video/x-fli"},
    {u".flo", u"image/florian"},
    {u".flx", u"text/vnd.fmi.flexstor"},
    {u".fmf", u"video/x-atomic3d-feature"},
    {u".for", u"text/x-fortran"},
    {u".fpx", u"image/vnd.fpx"},
    {u".frl", u"application/freeloader"},
    {u".fun", u"application/octet-stream"},
    {u".g", u"text/plain"},
    {u".gif", u"image/gif"},
    {u".gsd", u"audio/x-gsm"},
    {u".gsm", u"audio/x-gsm"},
    {u".gsp", u"application/x-gsp"},
    {u".gss", u"application/x-gss"},
    {u".gta", u"application/x-gtar"},
    {u".gzi", u"multipart/x-gzip"},
    {u".h", u"text/x-h"},
    {u".hdf", u"application/x-hdf"},
    {u".hel", u"application/x-helpfile"},
    {u".hgl", u"application/vnd.hp-hpgl"},
    {u".hlb", u"text/x-script"},
    {u".hlp", u"application/x-winhelp"},
    {u".hpg", u"application/vnd.hp-hpgl"},
    {u".hqx", u"application/binhex"},
    {u".hta", u"application/hta"},
    {u".htc", u"text/x-component"},
    {u".htm", u"text/html"},
    {u".htmls", u"text/html"},
    {u".htt", u"text/webviewhtml"},
    {u".htx", u"text/html"},
    {u".i", u"text/plain"},
    {u".ice", u"x-conference/x-cooltalk"},
    {u".ico", u"image/x-icon"},
    {u".idc", u"text/plain"},
    {u".ief", u"image/ief"},
    {u".ige", u"model/iges"},
    {u".igs", u"model/iges"},
    {u".ima", u"application/x-ima"},
    {u".inf", u"application/inf"},
    {u".ins", u"application/x-internett-signup"},
    {u".isu", u"video/x-isvideo"},
    {u".ivr", u"i-world/i-vrml"},
    {u".ivy", u"application/x-livescreen"},
    {u".j", u"text/plain"},
    {u".jam", u"audio/x-jam"},
    {u".jav", u"text/x-java-source"},
    {u".jcm", u"application/x-java-commerce"},
    {u".jpe", u"image/pjpeg"},
    {u".jpg", u"image/pjpeg"},
    {u".jps", u"image/x-jps"},
    {u".jut", u"image/jutvision"},
    {u".kar", u"audio/midi"},
    {u".ksh", u"text/x-script.ksh"},
    {u".l", u"text/x-script.lisp"},
    {u".lam", u"audio/x-liveaudio"},
    {u".latex", u"application/x-latex"},
    {u".lha", u"application/x-lha"},
    {u".lhx", u"application/octet-stream"},
    {u".lis", u"text/plain"},
    {u".lma", u"audio/nspaudio"},
    {u".log", u"text/plain"},
    {u".lsp", u"text/x-script.lisp"},
    {u".lst", u"text/plain"},
    {u".lsx", u"text/x-la-asf"},
    {u".ltx", u"application/x-latex"},
    {u".lzh", u"application/x-lzh"},
    {u".lzx", u"application/x-lzx"},
    {u".m", u"text/x-m"},
    {u".m1v", u"video/mpeg"},
    {u".m2a", u"audio/mpeg"},
    {u".m2v", u"video/mpeg"},
    {u".m3u", u"audio/x-mpequrl"},
    {u".man", u"application/x-troff-man"},
    {u".map", u"application/x-navimap"},
    {u".mar", u"text/plain"},
    {u".mbd", u"application/mbedlet"},
    {u".mc$", u"application/x-magic-cap-package-1.0"},
    {u".mcd", u"application/x-mathcad"},
    {u".mcf", u"text/mcf"},
    {u".mcp", u"application/netmc"},
    {u".mht", u"message/rfc822"},
    {u".mhtml", u"message/rfc822"},
    {u".mid", u"audio/midi"},
    {u".mif", u"application/x-mif"},
    {u".mim", u"message/rfc822"},
    {u".mjf", u"audio/x-vnd.audioexplosion.mjuicemediafile"},
    {u".mjp", u"video/x-motion-jpeg"},
    {u".mme", u"application/base64"},
    {u".mod", u"audio/mod"},
    {u".moo", u"video/quicktime"},
    {u".mov", u"video/quicktime"},
    {u".movie", u"video/x-sgi-movie"},
    {u".mp2", u"video/x-mpeg"},
    {u".mp3", u"video/x-mpeg"},
    {u".mpa", u"audio/mpeg"},
    {u".mpc", u"application/x-project"},
    {u".mpe", u"video/mpeg"},
    {u".mpg", u"audio/mpeg"},
    {u".mpp", u"application/vnd.ms-project"},
    {u".mpt", u"application/x-project"},
    {u".mpv", u"application/x-project"},
    {u".mpx", u"application/x-project"},
    {u".mrc", u"application/marc"},
    {u".mzz", u"application/x-vnd.audioexplosion.mzz"},
    {u".n", u"application/octet-stream"},
    {u".nap", u"image/naplps"},
    {u".naplp", u"image/naplps"},
    {u".ncm", u"application/vnd.nokia.configuration-message"},
    {u".nif", u"image/x-niff"},
    {u".nix", u"application/x-mix-transfer"},
    {u".nsc", u"application/x-conference"},
    {u".nvd", u"application/x-navidoc"},
    {u".o", u"application/octet-stream"},
    {u".oda", u"application/oda"},
    {u".omc", u"application/x-omc"},
    {u".p", u"text/x-pascal"},
    {u".p10", u"application/pkcs10"},
    {u".p12", u"application/pkcs-12"},
    {u".p7a", u"application/x-pkcs7-signature"},
    {u".p7c", u"application/pkcs7-mime"},
    {u".p7m", u"application/pkcs7-mime"},
    {u".p7r", u"application/x-pkcs7-certreqresp"},
    {u".p7s", u"application/pkcs7-signature"},
    {u".par", u"text/plain-bas"},
    {u".pas", u"text/pascal"},
    {u".pbm", u"image/x-portable-bitmap"},
    {u".pcl", u"application/x-pcl"},
    {u".pct", u"image/x-pict"},
    {u".pcx", u"image/x-pcx"},
    {u".pdb", u"chemical/x-pdb"},
    {u".pdf", u"application/pdf"},
    {u".pfunk", u"audio/make.my.funk"},
    {u".pgm", u"image/x-portable-graymap"},
    {u".pic", u"image/pict"},
    {u".pkg", u"application/x-newton-compatible-pkg"},
    {u".pko", u"application/vnd.ms-pki.pko"},
    {u".plx", u"application/x-pixclscript"},
    {u".pm4", u"application/x-pagemaker"},
    {u".pm5", u"application/x-pagemaker"},
    {u".png", u"image/png"},
    {u".pnm", u"image/x-portable-anymap"},
    {u".pot", u"application/mspowerpoint"},
    {u".pov", u"model/x-pov"},
    {u".ppa", u"application/vnd.ms-powerpoint"},
    {u".ppm", u"image/x-portable-pixmap"},
    {u".pps", u"application/mspowerpoint"},
    {u".ppt", u"application/mspowerpoint"},
    {u".ppz", u"application/mspowerpoint"},
    {u".pre", u"application/x-freelance"},
    {u".prt", u"application/pro_eng"},
    {u".psd", u"application/octet-stream"},
    {u".pvu", u"paleovu/x-pv"},
    {u".pwz", u"application/vnd.ms-powerpoint"},
    {u".pyc", u"application/x-bytecode.python"},
    {u".q", u"text/plain"},
    {u".qcp", u"audio/vnd.qcelp"},
    {u".qd3", u"x-world/x-3dmf"},
    {u".qif", u"image/x-quicktime"},
    {u".qtc", u"video/x-qtc"},
    {u".qti", u"image/x-quicktime"},
    {u".r", u"text/x-script.rexx"},
    {u".ram", u"audio/x-pn-realaudio"},
    {u".ras", u"image/cmu-raster"},
    {u".rex", u"text/x-script.rexx"},
    {u".rgb", u"image/x-rgb"},
    {u".rmi", u"audio/mid"},
    {u".rmm", u"audio/x-pn-realaudio"},
    {u".rmp", u"audio/x-pn-realaudio"},
    {u".rng", u"application/ringing-tones"},
    {u".rnx", u"application/vnd.rn-realplayer"},
    {u".rof", u"text/plain"},
    {u".rpm", u"audio/x-pn-realaudio-plugin"},
    {u".rtf", u"text/richtext"},
    {u".rtx", u"text/richtext"},
    {u".s", u"text/x-asm"},
    {u".s3m", u"audio/s3m"},
    {u".savem", u"application/x-bin"},
    {u".sbk", u"application/x-tbook"},
    {u".scm", u"video/x-scm"},
    {u".sdm", u"text/x-server-parsed-html"},
    {u".sdp", u"application/sdp"},
    {u".sdr", u"application/sounder"},
    {u".sea", u"application/sea"},
    {u".set", u"application/set"},
    {u".sgm", u"text/sgml"},
    {u".sha", u"application/x-sha"},
    {u".shtml", u"text/html"},
    {u".sid", u"audio/x-psid"},
    {u".sit", u"application/x-sit"},
    {u".skd", u"application/x-koan"},
    {u".skm", u"application/x-koan"},
    {u".skp", u"application/x-koan"},
    {u".skt", u"application/x-koan"},
    {u".smi", u"application/smil"},
    {u".snd", u"audio/basic"},
    {u".sol", u"application/solids"},
    {u".spc", u"text/x-speech"},
    {u".spl", u"application/futuresplash"},
    {u".spr", u"application/x-sprite"},
    {u".sprit", u"application/x-sprite"},
    {u".src", u"application/x-wais-source"},
    {u".ssi", u"text/x-server-parsed-html"},
    {u".ssm", u"application/streamingmedia"},
    {u".sst", u"application/vnd.ms-pki.certstore"},
    {u".ste", u"application/step"},
    {u".stl", u"application/sla"},
    {u".stp", u"application/step"},
    {u".sv4cpio", u"application/x-sv4cpio"},
    {u".sv4cr", u"application/x-sv4crc"},
    {u".svf", u"image/x-dwg"},
    {u".svr", u"application/x-world"},
    {u".swf", u"application/x-shockwave-flash"},
    {u".t", u"application/x-troff"},
    {u".tal", u"text/x-speech"},
    {u".tar", u"application/x-tar"},
    {u".tbk", u"application/toolbook"},
    {u".tcl", u"text/x-script.tcl"},
    {u".tcs", u"text/x-script.tcsh"},
    {u".tex", u"application/x-tex"},
    {u".texinfo", u"application/x-texinfo"},
    {u".tgz", u"application/x-compressed"},
    {u".tif", u"image/tiff"},
    {u".tsi", u"audio/tsp-audio"},
    {u".tsp", u"application/dsptype"},
    {u".tsv", u"text/tab-separated-values"},
    {u".turbo", u"image/florian"},
    {u".txt", u"text/plain"},
    {u".u", u"application/octet-stream"},
    {u".uil", u"text/x-uil"},
    {u".uni", u"text/uri-list"},
    {u".unv", u"application/i-deas"},
    {u".uri", u"text/uri-list"},
    {u".ustar", u"application/x-ustar"},
    {u".uue", u"text/x-uuencode"},
    {u".vcd", u"application/x-cdlink"},
    {u".vcs", u"text/x-vcalendar"},
    {u".vda", u"application/vda"},
    {u".vdo", u"video/vdo"},
    {u".vew", u"application/groupwise"},
    {u".viv", u"video/vivo"},
    {u".vmd", u"application/vocaltec-media-desc"},
    {u".vmf", u"application/vocaltec-media-file"},
    {u".voc", u"audio/voc"},
    {u".vos", u"video/vosaic"},
    {u".vox", u"audio/voxware"},
    {u".vqe", u"audio/x-twinvq-plugin"},
    {u".vqf", u"audio/x-twinvq"},
    {u".vql", u"audio/x-twinvq-plugin"},
    {u".vrm", u"x-world/x-vrml"},
    {u".vrt", u"x-world/x-vrt"},
    {u".vsd", u"application/x-visio"},
    {u".vst", u"application/x-visio"},
    {u".vsw", u"application/x-visio"},
    {u".w", u"application/wordperfect"},
    {u".w60", u"application/wordperfect6.0"},
    {u".w61", u"application/wordperfect6.1"},
    {u".w6w", u"application/msword"},
    {u".wav", u"audio/x-wav"},
    {u".wb1", u"application/x-qpro"},
    {u".wbm", u"image/vnd.wap.wbmp"},
    {u".web", u"application/vnd.xara"},
    {u".wiz", u"application/msword"},
    {u".wk1", u"application/x-123"},
    {u".wmf", u"windows/metafile"},
    {u".wml", u"text/vnd.wap.wml"},
    {u".wmlsc", u"application/vnd.wap.wmlscriptc"},
    {u".wor", u"application/wordperfect"},
    {u".wp5", u"application/wordperfect"},
    {u".wp6", u"application/wordperfect"},
    {u".wpd", u"application/wordperfect"},
    {u".wq1", u"application/x-lotus"},
    {u".wri", u"application/mswrite"},
    {u".wrl", u"model/vrml"},
    {u".wrz", u"model/vrml"},
    {u".wsc", u"text/scriplet"},
    {u".wsr", u"application/x-wintalk"},
    {u".wtk", u"application/x-wintalk"},
    {u".x", u"application/octet-stream"},
    {u".xbm", u"image/x-xbitmap"},
    {u".xdr", u"video/x-amt-demorun"},
    {u".xgz", u"xgl/drawing"},
    {u".xif", u"image/vnd.xiff"},
    {u".xla", u"application/x-msexcel"},
    {u".xlb", u"application/x-excel"},
    {u".xlc", u"application/x-excel"},
    {u".xld", u"application/x-excel"},
    {u".xlk", u"application/x-excel"},
    {u".xll", u"application/x-excel"},
    {u".xlm", u"application/x-excel"},
    {u".xls", u"application/x-msexcel"},
    {u".xlt", u"application/x-excel"},
    {u".xlv", u"application/x-excel"},
    {u".xlw", u"application/x-msexcel"},
    {u".xml", u"text/xml"},
    {u".xmz", u"xgl/movie"},
    {u".xpi", u"application/x-xpinstall"},
    {u".xpm", u"image/x-xpixmap"},
    {u".xsr", u"video/x-amt-showrun"},
    {u".xwd", u"image/x-xwd"},
    {u".xyz", u"chemical/x-pdb"},
    {u".z", u"application/x-compressed"},
    {u".zip", u"multipart/x-zip"},
    {u".zoo", u"application/octet-stream"},
    {u".zsh", u"text/x-script.zsh"},
};

// A string value of the store; false when it is missing, of another type or empty.
bool ReadString(const String& key, const String& name, String& value) {
  Cardinal type = 0;
  TBytes data;
  if (!TRegistryStore::ReadValue(HKEY_CLASSES_ROOT, key, name, type, data)) return false;
  // Both string types are accepted, but a REG_EXPAND_SZ value is taken as stored: variables in it
  // are not expanded.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Registry strings are UTF-16, so the raw bytes are decoded as such and not as UTF-8.
  value = TEncoding::Unicode()->GetString(data);
  // Stored strings usually carry their terminating NUL as data. Cutting at the first one turns the
  // ten units of "text/html" plus NUL into nine; otherwise the NUL would end up inside a map key
  // or a header line.
  const size_t nul = value.find(u'\0');
  if (nul != String::npos) value.resize(nul);
  return !value.empty();
}

// The map is built on the first call, and the language makes concurrent first callers wait for
// that one build. Registry changes made later are not seen until the process restarts. Callers get
// a reference to the shared map, which nobody modifies after it is built, so lookups need no lock.
const TMimeTypeMap& MimeTypes() {
  static const TMimeTypeMap map = BuildMimeTypeMap();
  return map;
}

// Quotes, CR and LF in a name would end the header or start a part of their own.
String EscapeName(StringView name) {
  String s;
  // A lower bound only: each escaped character grows from one to three, so a name with quotes or
  // line breaks may still reallocate.
  s.reserve(name.size());
  // For example, the name a"b.txt becomes a%22b.txt. Everything else, a percent sign included,
  // passes through unchanged, and non-ASCII characters are left for WriteText to encode as UTF-8.
  for (Char c : name) {
    if (c == u'"')
      s += u"%22";
    else if (c == u'\r')
      s += u"%0D";
    else if (c == u'\n')
      s += u"%0A";
    else
      s += c;
  }
  return s;
}

// Makes a delimiter text that is very unlikely to occur in the content. Contents are not searched
// for it, so the uniqueness of the GUID is what keeps a part from being cut short. Only the 32 hex
// digits are kept, which leaves plain ASCII: the boundary has as many bytes as characters, and
// AddStream relies on that when it reserves memory.
String NewBoundary() {
  String hex = GUIDToString(CreateGUID());
  String digits;
  for (Char c : hex)
    if (c != u'{' && c != u'}' && c != u'-') digits += c;
  return u"-----------" + UpperCase(digits) + u"-----------";
}

}  // namespace

// Fills the map in three layers, each overwriting the one before: the built-in table, the
// extension keys of the registry, then its MIME database. The order is the precedence, so moving a
// step changes which type wins. If an enumeration fails, its layer is skipped and the earlier ones
// stand.
TMimeTypeMap BuildMimeTypeMap() {
  TMimeTypeMap map;
  for (const auto& row : kBuiltInMimeTypes) map[row[0]] = row[1];
  TStringDynArray keys;
  // Extension keys lie directly under the classes root, among many other keys, hence the test for
  // a leading dot. With the table's .jpg as image/pjpeg, a key .JPG whose Content Type is
  // image/jpeg replaces it, since the key is lower-cased before it is stored.
  if (TRegistryStore::EnumKeyNames(HKEY_CLASSES_ROOT, u"", keys)) {
    for (const String& key : keys) {
      String type;
      // The tests run left to right: the empty check guards key[0], and the registry value is read
      // only for names that begin with a dot. A missing or empty value leaves the table's entry
      // alone.
      if (!key.empty() && key[0] == u'.' && ReadString(key, u"Content Type", type)) map[LowerCase(key)] = type;
    }
  }
  // This branch is organised the other way round: each subkey is named after a content type and
  // its Extension value names the file extension. A subkey image/png with Extension .png therefore
  // stores .png as image/png.
  const String database = u"MIME\\Database\\Content Type";
  if (TRegistryStore::EnumKeyNames(HKEY_CLASSES_ROOT, database, keys)) {
    for (const String& type : keys) {
      String ext;
      // A forward slash in the type is part of the key name; only the backslash separates levels.
      // When several types name the same extension, the one enumerated last remains.
      if (ReadString(database + u"\\" + type, u"Extension", ext)) map[LowerCase(ext)] = type;
    }
  }
  return map;
}

// Only the name is looked at, never the content, and the file need not exist. "Report.PDF" is
// looked up as .pdf, which gives application/pdf unless the registry says otherwise. An extension
// the map doesn't know gives application/octet-stream, the generic type for arbitrary bytes.
String TMultipartFormData::GetContentTypeForFileName(const String& fileName) {
  const TMimeTypeMap& map = MimeTypes();
  auto it = map.find(LowerCase(TPathUtils::ExtractFileExt(fileName)));
  return it == map.end() ? u"application/octet-stream" : it->second;
}

// The boundary is chosen once and stays the same for the object's life, since every delimiter in
// the body must match it. The request's Content-Type header has to name this same boundary, or the
// receiver can't find the parts.
TMultipartFormData::TMultipartFormData()
    : FDataStream(std::make_unique<TMemoryStream>()), FBoundary(NewBoundary()) {}

// The gate for all writing. Generate moves the stream out and leaves the pointer null, so a null
// pointer means the form is finished; later additions raise here instead of dereferencing it. The
// reference stays usable only until Generate is called.
TMemoryStream& TMultipartFormData::Body() {
  if (!FDataStream) throw EInvalidOperation(u"The form data has already been generated");
  return *FDataStream;
}

void TMultipartFormData::WriteText(const String& text) {
  // The byte count must come from the encoded text, not from the String: "é" is one UTF-16 unit
  // but two UTF-8 bytes. The write goes to the stream's current position, so every method has to
  // leave that position at the end of the body.
  const std::string bytes = StringToUTF8(text);
  Body().WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

// Writes a complete part in one go. With boundary B, the name id and the value 7, the lines are:
// --B, then Content-Disposition: form-data; name="id", then an empty line, then 7. The empty line
// ends the headers. The name is escaped because it sits inside quotes in a header line; the value
// is content and is sent as it is, line breaks included. An empty value still makes a valid part.
void TMultipartFormData::AddField(const String& name, const String& value) {
  WriteText(u"--" + FBoundary + u"\r\nContent-Disposition: form-data; name=\"" + EscapeName(name) +
            u"\"\r\n\r\n" + value + u"\r\n");
}

void TMultipartFormData::AddFile(const String& fieldName, const String& filePath, const String& contentType) {
  std::error_code ec;
  // With the error code argument, a failing check returns false instead of raising a filesystem
  // exception, so an unreachable path, a missing file and a directory all end in the same
  // EArgumentException. Nothing has been written to the body by then.
  if (!std::filesystem::is_regular_file(ToUTF8(filePath), ec))
    throw EArgumentException(u"File not found: " + filePath);
  // The share mode asks that others may read but not write while the content is copied, because
  // AddStream takes the size first and then reads exactly that many bytes. The stream is a local,
  // closed on return; this works because AddStream copies everything before it returns and keeps
  // no pointer to it.
  TFileStream file(filePath, fmOpenRead | fmShareDenyWrite);
  // Only the last path component is sent, so local directory names don't reach the server. An
  // empty contentType is passed on and resolved from that name.
  AddStream(fieldName, &file, TPathUtils::ExtractFileName(filePath), contentType);
}

// Appends a part with the stream's whole content, from its start and regardless of its current
// position. The stream remains the caller's and may be freed afterwards; its position is changed.
// A null stream gives a part with headers and empty content.
void TMultipartFormData::AddStream(const String& fieldName, TStream* stream, const String& fileName,
                                   const String& contentType) {
  // Fetched before anything else so that a finished form raises before the caller's stream is
  // touched.
  TMemoryStream& body = Body();
  String header = u"--" + FBoundary + u"\r\nContent-Disposition: form-data; name=\"" + EscapeName(fieldName) + u"\"";
  // Without a file name the parameter is left out altogether, and receivers commonly treat such a
  // part as a plain field instead of an upload.
  if (!fileName.empty()) header += u"; filename=\"" + EscapeName(fileName) + u"\"";
  // A content type given by the caller wins; the extension map is consulted only when it is empty.
  header += u"\r\nContent-Type: " + (contentType.empty() ? GetContentTypeForFileName(fileName) : contentType) +
            u"\r\n\r\n";
  WriteText(header);
  if (stream) {
    // Straight into the body's memory: a large file is not copied through a small buffer.
    const Int64 size = stream->Size();
    // Taken after the header was written, so this is the offset of the first content byte.
    const Int64 at = body.Size();
    // One allocation covers the content and the closing text. With a boundary of 50 characters,
    // the CRLF after the content and the closing delimiter need 2 + 56 = 58 bytes, and 116 are
    // reserved. Further parts can still make the body grow.
    body.SetCapacity(at + size + 2 * static_cast<Int64>(FBoundary.size()) + 16);
    // The size must be raised before the read so that the target range belongs to the stream.
    // Memory() is asked for only after both calls, because either may move the block and leave an
    // earlier pointer dangling.
    body.SetSize(at + size);
    stream->SetPosition(0);
    stream->ReadBuffer(body.Memory() + at, size);
    // Filling the memory directly doesn't advance the stream's position. Without this step the
    // CRLF below would overwrite the first two content bytes instead of following the last one.
    body.SetPosition(at + size);
  }
  // This CRLF belongs to the next delimiter and not to the content: receivers strip it, so the
  // content keeps its exact length. It is needed even after empty content, because a delimiter
  // must begin on a line of its own.
  WriteText(u"\r\n");
}

// Finishes the form and passes ownership of the body to the caller; it can be called once. The two
// dashes after the boundary mark the last delimiter, and a form without parts consists of that
// line alone. A second call raises inside WriteText, before the null pointer is used below.
std::unique_ptr<TMemoryStream> TMultipartFormData::Generate() {
  WriteText(u"--" + FBoundary + u"--\r\n");
  // Writing left the position at the end; a reader starting there would send an empty body.
  FDataStream->SetPosition(0);
  // The move leaves the member null, which is the state Body() tests for.
  return std::move(FDataStream);
}

// A form can be generated only once, so each body needs an object of its own, which also gives it
// a fresh boundary.
Ref<IMultipartFormDataGenerator> TMultipartFormDataFactory::Create() { return Make<TMultipartFormData>(); }

}  // namespace Kestrix
