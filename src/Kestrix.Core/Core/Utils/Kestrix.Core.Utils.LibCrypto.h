// The OpenSSL functions the engine and its plug-ins call (as Kestrix::NAME where a plug-in also sees the
// library's own), opened on first use (RTL/LazyLibrary.h): only runs that encrypt,
// hash (MD5 of files among them) or make random keys load the library.
#pragma once

#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "RTL/LazyLibrary.h"

namespace Kestrix {

// Blowfish is deprecated in OpenSSL 3 but still needed for old projects' passwords (Utils.Crypto).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
KX_LAZY_FUNCTION(LibCrypto, BF_ecb_encrypt)
KX_LAZY_FUNCTION(LibCrypto, BF_set_key)
#pragma GCC diagnostic pop
KX_LAZY_FUNCTION(LibCrypto, EVP_CIPHER_CTX_ctrl)
KX_LAZY_FUNCTION(LibCrypto, EVP_CIPHER_CTX_free)
KX_LAZY_FUNCTION(LibCrypto, EVP_CIPHER_CTX_new)
KX_LAZY_FUNCTION(LibCrypto, EVP_CipherFinal_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_CipherInit_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_CipherUpdate)
KX_LAZY_FUNCTION(LibCrypto, EVP_DecodeBlock)
KX_LAZY_FUNCTION(LibCrypto, EVP_DecryptFinal_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_DecryptInit_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_DecryptUpdate)
KX_LAZY_FUNCTION(LibCrypto, EVP_Digest)
KX_LAZY_FUNCTION(LibCrypto, EVP_DigestFinal_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_DigestInit_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_DigestUpdate)
KX_LAZY_FUNCTION(LibCrypto, EVP_MD_CTX_free)
KX_LAZY_FUNCTION(LibCrypto, EVP_MD_CTX_new)
KX_LAZY_FUNCTION(LibCrypto, EVP_EncodeBlock)
KX_LAZY_FUNCTION(LibCrypto, EVP_EncryptFinal_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_EncryptInit_ex)
KX_LAZY_FUNCTION(LibCrypto, EVP_EncryptUpdate)
KX_LAZY_FUNCTION(LibCrypto, EVP_aes_256_ecb)
KX_LAZY_FUNCTION(LibCrypto, EVP_aes_256_gcm)
KX_LAZY_FUNCTION(LibCrypto, EVP_md5)
KX_LAZY_FUNCTION(LibCrypto, EVP_sha1)
KX_LAZY_FUNCTION(LibCrypto, OPENSSL_cleanse)
KX_LAZY_FUNCTION(LibCrypto, RAND_bytes)

}  // namespace Kestrix
