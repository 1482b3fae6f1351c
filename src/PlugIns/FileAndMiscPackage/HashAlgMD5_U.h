// The hash components of the checksum actions: a digest family base and its MD5 member, whose engine keeps
// the reference design's operations over the system's cryptography library (opened on first use).
#pragma once

#include <array>

#include "RTL/SysUtils.h"

struct evp_md_ctx_st;

namespace ZCFile {

using namespace Kestrix;

// Large enough for any digest of the family; the bytes after the digest are zero.
using TDigestBuffer = std::array<Byte, 64>;

class THashAlg {
 public:
  explicit THashAlg(void* owner = nullptr) : FOwner(owner) {}
  virtual ~THashAlg() = default;
  THashAlg(const THashAlg&) = delete;
  THashAlg& operator=(const THashAlg&) = delete;

  virtual TDigestBuffer HashString(const String& text) = 0;
  // False on any failure, the buffer then unchanged.
  virtual bool HashFile(const String& fileName, TDigestBuffer& digest) = 0;

  const String& Title() const { return FTitle; }
  Integer DigestSize() const { return FDigestSize; }
  static void ClearHash(TDigestBuffer& digest) { digest.fill(0); }
  // The digest's bytes as two upper-case hexadecimal digits each.
  String HashToDisplay(const TDigestBuffer& digest) const;
  // The digest's bytes as characters, one per byte.
  String HashToDataString(const TDigestBuffer& digest) const;

 protected:
  void* FOwner;
  String FTitle = u"<<UNDEFINED>>";
  Integer FDigestSize = 0;  // bits
};

// MD5 (RFC 1321): init, update with any number of bytes, final (which wipes the context).
class THashAlgMD5Engine {
 public:
  THashAlgMD5Engine() = default;
  ~THashAlgMD5Engine();
  THashAlgMD5Engine(const THashAlgMD5Engine&) = delete;
  THashAlgMD5Engine& operator=(const THashAlgMD5Engine&) = delete;

  void MD5Init();
  void MD5Update(const Byte* input, size_t length);
  void MD5Final(Byte digest[16]);

 private:
  evp_md_ctx_st* FContext = nullptr;
};

class THashAlgMD5 : public THashAlg {
 public:
  explicit THashAlgMD5(void* owner = nullptr);
  // The text as bytes, each the low 8 bits of its UTF-16 unit.
  TDigestBuffer HashString(const String& text) override;
  bool HashFile(const String& fileName, TDigestBuffer& digest) override;

 private:
  THashAlgMD5Engine FEngine;
};

}  // namespace ZCFile
