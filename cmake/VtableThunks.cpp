// The build's vtable binder: reads the relocatable objects that make a library and writes, for every function
// of another library that their vtables name (an engine method a plug-in class inherits, __cxa_pure_virtual,
// a standard-library override), a hidden thunk that jumps through the global offset table, and the linker
// options that point the library's references at the thunks (--wrap). A vtable slot then holds an address in
// its own library, which the loader fixes with a packed relative relocation, instead of a symbol it must look
// up: a plug-in's thousands of inherited slots and construction vtables need one lookup per function. The
// library's direct calls of such a function (a base's method called by name) go through the thunk as well, a
// jump through the table as a call through the procedure linkage table is; no comparison sees the thunk's
// address, since C++ never takes a virtual function's address (a pointer to one is its vtable offset).
//
//   VtableThunks OBJECT_LIST OUT.cpp OUT.rsp
//
// OBJECT_LIST holds one object file (.o) a line; other lines are passed over. The outputs are rewritten only
// when they change.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TMapped {
  const unsigned char* Data = nullptr;
  size_t Size = 0;
};

TMapped Map(const std::string& file) {
  TMapped m;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return m;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      m.Data = static_cast<const unsigned char*>(p);
      m.Size = static_cast<size_t>(st.st_size);
    }
  }
  ::close(fd);
  return m;
}

bool IsVtable(std::string_view name) { return name.starts_with("_ZTV") || name.starts_with("_ZTC"); }

// Type information, vtables and VTTs are data: a slot's other targets are functions.
bool IsData(std::string_view name) {
  for (const char* prefix : {"_ZTI", "_ZTS", "_ZTV", "_ZTC", "_ZTT"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// Adds the object's defined global symbols to defined, the undefined functions its vtables name to named, and
// those of them it does not name weakly (the compiler names __cxa_pure_virtual so) to strong; false when the
// file is no 64-bit x86 relocatable object.
bool Scan(const TMapped& m, std::set<std::string>& defined, std::set<std::string>& named,
          std::set<std::string>& strong) {
  if (m.Size < sizeof(Elf64_Ehdr) || std::memcmp(m.Data, ELFMAG, SELFMAG) != 0) return false;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(m.Data);
  if (eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_type != ET_REL || eh->e_machine != EM_X86_64) return false;
  if (eh->e_shoff + static_cast<size_t>(eh->e_shnum) * sizeof(Elf64_Shdr) > m.Size) return false;
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(m.Data + eh->e_shoff);
  const Elf64_Shdr* symtab = nullptr;
  for (int i = 0; i < eh->e_shnum; ++i)
    if (sh[i].sh_type == SHT_SYMTAB) symtab = &sh[i];
  if (!symtab || symtab->sh_link >= eh->e_shnum) return true;  // nothing named
  const auto* syms = reinterpret_cast<const Elf64_Sym*>(m.Data + symtab->sh_offset);
  const size_t count = symtab->sh_size / sizeof(Elf64_Sym);
  const char* strings = reinterpret_cast<const char*>(m.Data + sh[symtab->sh_link].sh_offset);
  // The vtables of each section, to tell a slot from other data.
  struct TRange {
    Elf64_Addr From, To;
  };
  std::vector<std::vector<TRange>> vtables(eh->e_shnum);
  for (size_t i = 0; i < count; ++i) {
    const Elf64_Sym& s = syms[i];
    const std::string_view name = strings + s.st_name;
    const int bind = ELF64_ST_BIND(s.st_info);
    if (s.st_shndx == SHN_UNDEF || s.st_shndx >= SHN_LORESERVE) continue;
    if (bind == STB_GLOBAL || bind == STB_WEAK) defined.emplace(name);
    if (IsVtable(name) && s.st_shndx < eh->e_shnum)
      vtables[s.st_shndx].push_back({s.st_value, s.st_value + s.st_size});
  }
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_RELA || sh[i].sh_link != static_cast<Elf64_Word>(symtab - sh) ||
        sh[i].sh_info >= eh->e_shnum || vtables[sh[i].sh_info].empty())
      continue;
    const auto* rela = reinterpret_cast<const Elf64_Rela*>(m.Data + sh[i].sh_offset);
    const std::vector<TRange>& ranges = vtables[sh[i].sh_info];
    for (size_t r = 0, n = sh[i].sh_size / sizeof(Elf64_Rela); r < n; ++r) {
      if (ELF64_R_TYPE(rela[r].r_info) != R_X86_64_64) continue;
      const size_t index = ELF64_R_SYM(rela[r].r_info);
      if (index >= count || syms[index].st_shndx != SHN_UNDEF) continue;
      bool inVtable = false;
      for (const TRange& v : ranges) inVtable = inVtable || (rela[r].r_offset >= v.From && rela[r].r_offset < v.To);
      const std::string name = strings + syms[index].st_name;
      if (!inVtable || IsData(name)) continue;
      named.emplace(name);
      if (ELF64_ST_BIND(syms[index].st_info) != STB_WEAK) strong.insert(name);
    }
  }
  return true;
}

void WriteIfChanged(const std::string& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream old;
  old << in.rdbuf();
  if (in && old.str() == text) return;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: VtableThunks OBJECT_LIST OUT.cpp OUT.rsp\n";
    return 2;
  }
  std::ifstream list(argv[1]);
  std::set<std::string> defined, named, strong;
  for (std::string file; std::getline(list, file);) {
    // A target's objects also list its precompiled header's.
    if (!std::string_view(file).ends_with(".o")) continue;
    const TMapped m = Map(file);
    if (!m.Data) {
      std::cerr << "VtableThunks: cannot read " << file << "\n";
      return 1;
    }
    const bool ok = Scan(m, defined, named, strong);
    ::munmap(const_cast<unsigned char*>(m.Data), m.Size);
    if (!ok) {
      std::cerr << "VtableThunks: " << file << " is no x86-64 relocatable object\n";
      return 1;
    }
  }
  std::string code =
      "// Generated by the build (cmake/VtableThunks.cpp): a thunk for each function of another library that\n"
      "// this library's vtables name.\n"
      "asm(R\"(\n"
      "  .text\n";
  std::string options;
  for (const std::string& name : named) {
    if (defined.count(name)) continue;
    const std::string thunk = "__wrap_" + name;
    // Named weakly everywhere, the function stays a weak reference: one that is missing leaves its table entry
    // zero, and a call of it fails as a call through a zero slot would.
    if (!strong.count(name)) code += "  .weak __real_" + name + "\n";
    code += "  .globl " + thunk + "\n  .hidden " + thunk + "\n  .type " + thunk + ", @function\n" + thunk +
            ":\n  .cfi_startproc\n  jmp *__real_" + name + "@GOTPCREL(%rip)\n  .cfi_endproc\n  .size " + thunk +
            ", .-" + thunk + "\n";
    options += "-Wl,--wrap=" + name + "\n";
  }
  code += ")\");\n";
  WriteIfChanged(argv[2], code);
  WriteIfChanged(argv[3], options);
  return 0;
}
