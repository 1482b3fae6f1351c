# JScript runs on Duktape, compiled from the amalgamated source that Debian's duktape-dev ships, as C++ into the
# engine library: a script error then unwinds through our frames with their destructors run. The copy made here
# switches on the interrupt counter with the execution-timeout check (how a running script is interrupted),
# C++ exceptions and a native stack check (deep recursion on a small thread stack is a script error), lowers
# the regular-expression step limit from 1e9 to about a second's work, since a match never polls the timeout
# check, and keeps declarations where a Proxy global object finds them.
set(LUMACRON_DUKTAPE_SOURCE_DIR "/usr/share/duktape" CACHE PATH "Folder of the amalgamated Duktape source")
set(LUMACRON_DUKTAPE_DIR "${LUMACRON_GENERATED_DIR}/duktape")

function(lumacron_duktape_switch text_var file from to)
  string(FIND "${${text_var}}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} has no line \"${from}\" to switch: not the Duktape this build expects")
  endif()
  string(REPLACE "${from}" "${to}" switched "${${text_var}}")
  set(${text_var} "${switched}" PARENT_SCOPE)
endfunction()

# Rewrites the file only when its text changed, so a new configure does not rebuild Duktape.
function(lumacron_duktape_write name text)
  file(WRITE "${LUMACRON_DUKTAPE_DIR}/${name}.new" "${text}")
  configure_file("${LUMACRON_DUKTAPE_DIR}/${name}.new" "${LUMACRON_DUKTAPE_DIR}/${name}" COPYONLY)
endfunction()

foreach(name duk_config.h duktape.h duktape.c)
  if(NOT EXISTS "${LUMACRON_DUKTAPE_SOURCE_DIR}/${name}")
    message(FATAL_ERROR "${LUMACRON_DUKTAPE_SOURCE_DIR}/${name} is missing: install duktape-dev (scripts/setup.sh)")
  endif()
endforeach()

file(READ "${LUMACRON_DUKTAPE_SOURCE_DIR}/duk_config.h" config)
lumacron_duktape_switch(config duk_config.h "#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER")
lumacron_duktape_switch(config duk_config.h "#undef DUK_USE_EXEC_TIMEOUT_CHECK"
  "int LumacronDukTimeoutCheck(void *udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) LumacronDukTimeoutCheck((udata))")
lumacron_duktape_switch(config duk_config.h "#undef DUK_USE_CPP_EXCEPTIONS" "#define DUK_USE_CPP_EXCEPTIONS")
lumacron_duktape_switch(config duk_config.h "#undef DUK_USE_NATIVE_STACK_CHECK"
  "int LumacronDukStackLow(void);\n#define DUK_USE_NATIVE_STACK_CHECK() LumacronDukStackLow()")
lumacron_duktape_write(duk_config.h "${config}")

file(READ "${LUMACRON_DUKTAPE_SOURCE_DIR}/duktape.h" header)
lumacron_duktape_write(duktape.h "${header}")

file(READ "${LUMACRON_DUKTAPE_SOURCE_DIR}/duktape.c" source)
lumacron_duktape_switch(source duktape.c "#define DUK_RE_EXECUTE_STEPS_LIMIT 1000000000L /* 1e9 */"
  "#define DUK_RE_EXECUTE_STEPS_LIMIT 20000000L")
# A global object that is a Proxy (the script's names, then the named items) takes the declarations of global
# and eval code into its target, where its traps find them again; Duktape would put them on the Proxy itself,
# out of the traps' reach, and walk off the end of a prototype chain when a trap answered a declared name.
lumacron_duktape_switch(source duktape.c "\tparents = 0; /* just check 'env' */"
  "\tif (!DUK_HOBJECT_IS_DECENV(env) && DUK_HOBJECT_IS_PROXY(((duk_hobjenv *) env)->target)) {
\t\tduk_hobject *lumacron_target = ((duk_hproxy *) ((duk_hobjenv *) env)->target)->target;
\t\tduk_int_t lumacron_e_idx;
\t\tduk_int_t lumacron_h_idx;
\t\tif (!is_func_decl &&
\t\t    duk_hobject_find_entry(thr->heap, lumacron_target, name, &lumacron_e_idx, &lumacron_h_idx)) {
\t\t\treturn 1;
\t\t}
\t\tif (!DUK_HOBJECT_HAS_EXTENSIBLE(lumacron_target)) {
\t\t\tgoto fail_not_extensible;
\t\t}
\t\tduk_push_hobject(thr, lumacron_target);
\t\tduk_push_hstring(thr, name);
\t\tduk_push_tval(thr, val);
\t\tduk_xdef_prop(thr, -3, prop_flags);
\t\tduk_pop_unsafe(thr);
\t\treturn 0;
\t}
\tparents = 0; /* just check 'env' */")
# The built-in objects and the bytes of their own properties, so that the back-end tells whether a script changed
# any (Math.x = 1, Array.prototype.y = ..., Object.freeze(JSON)) and gives the next script fresh ones, and the
# same for what a script's global object reaches, with whether a program only declares, so that a program run
# once serves the next run of the same text while nothing of it changed: each
# built-in of the thread and the objects its properties hold (two levels down from the global object), in walk
# order, a parent before what it holds; an object's state is where its properties are, their sizes, its object
# flags, its prototype, an array's length and the property bytes. The walk runs once a heap; a check compares
# each object it found in that order and stops at the first change, so it only reads an object that an unchanged
# parent keeps alive. A check reads records, each with the object it describes, and the property bytes apart;
# the back-end moves the built-ins' property bytes into one block of its own, whose bytes it compares at once.
string(APPEND source "
/* An object's recorded state: the object, its fields from where its properties are to the end of the shared
   object part (that pointer, its prototype and the part sizes, one block without padding), its object flags, an
   array's length and whether that is writable (Array.prototype holds one), and the size of its property bytes,
   which are kept apart from the records. */
#define LUMACRON__HEAD_SIZE (sizeof(duk_hobject) - offsetof(duk_hobject, props))
typedef char lumacron__head_unpadded[LUMACRON__HEAD_SIZE == 2 * sizeof(void *) + 4 * sizeof(duk_uint32_t) ? 1 : -1];
struct lumacron__record {
	void *object;
	unsigned char head[2 * sizeof(void *) + 4 * sizeof(duk_uint32_t)];
	duk_uint32_t flags, size, length, length_nonwritable;
};
static void lumacron__array_length(duk_hobject *h, duk_uint32_t *length, duk_uint32_t *nonwritable) {
\tif (DUK_HOBJECT_IS_ARRAY(h)) {
\t\t*length = (duk_uint32_t) ((duk_harray *) h)->length;
\t\t*nonwritable = (duk_uint32_t) ((duk_harray *) h)->length_nonwritable;
\t} else {
\t\t*length = 0;
\t\t*nonwritable = 0;
\t}
}
static void lumacron__object_state(duk_heap *heap, duk_hobject *h, void (*visit)(void *, int, const void *, duk_size_t),
                                   void *udata) {
	struct lumacron__record r;
	void *props = (void *) DUK_HOBJECT_GET_PROPS(heap, h);
	memset(&r, 0, sizeof(r));
	r.object = (void *) h;
	memcpy(r.head, &h->props, sizeof(r.head));
	r.flags = (duk_uint32_t) (DUK_HEAPHDR_GET_FLAGS_RAW(&h->hdr) >> DUK_HEAPHDR_FLAGS_USER_START);
	r.size = props != NULL ? (duk_uint32_t) DUK_HOBJECT_P_ALLOC_SIZE(h) : 0;
	lumacron__array_length(h, &r.length, &r.length_nonwritable);
	visit(udata, 0, &r, sizeof(r));
	if (r.size != 0) visit(udata, 1, props, r.size);
}
static void lumacron__walk(duk_heap *heap, duk_hobject *h, duk_small_uint_t depth, void (*each)(void *, void *),
                           void *udata) {
\tduk_uint_fast32_t j;
\teach(udata, (void *) h);
\tif (depth == 0 || DUK_HOBJECT_GET_PROPS(heap, h) == NULL) return;
\tfor (j = 0; j < DUK_HOBJECT_GET_ENEXT(h); j++) {
\t\tif (DUK_HOBJECT_E_GET_KEY(heap, h, j) == NULL) continue;
\t\tif (DUK_HOBJECT_E_SLOT_IS_ACCESSOR(heap, h, j)) {
\t\t\tduk_hobject *get = DUK_HOBJECT_E_GET_VALUE_GETTER(heap, h, j);
\t\t\tduk_hobject *set = DUK_HOBJECT_E_GET_VALUE_SETTER(heap, h, j);
\t\t\tif (get != NULL) lumacron__walk(heap, get, depth - 1, each, udata);
\t\t\tif (set != NULL) lumacron__walk(heap, set, depth - 1, each, udata);
\t\t} else {
\t\t\tduk_tval *tv = DUK_HOBJECT_E_GET_VALUE_TVAL_PTR(heap, h, j);
\t\t\tif (DUK_TVAL_IS_OBJECT(tv)) lumacron__walk(heap, DUK_TVAL_GET_OBJECT(tv), depth - 1, each, udata);
\t\t}
\t}
}
void LumacronDukBuiltinObjects(duk_context *ctx, void (*each)(void *, void *), void *udata) {
\tduk_hthread *thr = (duk_hthread *) ctx;
\tduk_small_uint_t i;
\tfor (i = 0; i < DUK_NUM_BUILTINS; i++) {
\t\tif (thr->builtins[i] == NULL) continue;
\t\t/* The global object reaches Math, JSON and Reflect, whose functions are a level further down. */
\t\tlumacron__walk(thr->heap, thr->builtins[i], i == DUK_BIDX_GLOBAL ? 2 : 1, each, udata);
\t}
}
void LumacronDukObjectState(duk_context *ctx, void *object, void (*visit)(void *, int, const void *, duk_size_t),
                            void *udata) {
\tlumacron__object_state(((duk_hthread *) ctx)->heap, (duk_hobject *) object, visit, udata);
}
/* Whether the objects' states are still the records (one after another, their property bytes one after another
   apart, or none: then the records' prototypes, flags and array lengths alone); the first change ends the check. It runs after every script that
   keeps its heap, when the objects have mostly left the caches: each object is fetched a few records ahead of
   its compare. A record's fixed part is one block compare of a constant size, which the compiler makes a few
   vector compares. */
int LumacronDukObjectsSame(duk_context *ctx, const void *records, duk_size_t records_size, const void *bytes,
                           duk_size_t bytes_size) {
	enum { ahead = 8 };
	const unsigned char *rec = (const unsigned char *) records;
	const unsigned char *at = (const unsigned char *) bytes;
	const unsigned char *end = at + bytes_size;
	duk_size_t count = records_size / sizeof(struct lumacron__record);
	duk_size_t i;
	(void) ctx;
	if (records_size % sizeof(struct lumacron__record) != 0) return 0;
	if (bytes == NULL) {
		/* Where the properties are and their sizes are the caller's to watch: the prototype, the flags and an
		   array's length are left. */
		for (i = 0; i < count; i++) {
			const unsigned char *at_rec = rec + i * sizeof(struct lumacron__record);
			void *object;
			void *proto;
			duk_uint32_t flags, length, nonwritable, was_length, was_nonwritable;
			duk_hobject *h;
			if (i + ahead < count) {
				void *next;
				memcpy(&next, at_rec + ahead * sizeof(struct lumacron__record), sizeof(next));
				__builtin_prefetch(next);
				__builtin_prefetch((const char *) next + 63);
			}
			memcpy(&object, at_rec + offsetof(struct lumacron__record, object), sizeof(object));
			memcpy(&proto, at_rec + offsetof(struct lumacron__record, head) + sizeof(void *), sizeof(proto));
			memcpy(&flags, at_rec + offsetof(struct lumacron__record, flags), sizeof(flags));
			h = (duk_hobject *) object;
			if ((proto != (void *) h->prototype) |
			    (flags != (duk_uint32_t) (DUK_HEAPHDR_GET_FLAGS_RAW(&h->hdr) >> DUK_HEAPHDR_FLAGS_USER_START))) {
				return 0;
			}
			if (!DUK_HOBJECT_IS_ARRAY(h)) continue;
			lumacron__array_length(h, &length, &nonwritable);
			memcpy(&was_length, at_rec + offsetof(struct lumacron__record, length), sizeof(was_length));
			memcpy(&was_nonwritable, at_rec + offsetof(struct lumacron__record, length_nonwritable), sizeof(was_nonwritable));
			if ((length != was_length) | (nonwritable != was_nonwritable)) return 0;
		}
		return 1;
	}
	for (i = 0; i < count; i++) {
		struct lumacron__record r;
		duk_hobject *h;
		duk_uint32_t length, nonwritable;
		if (i + ahead < count) {
			void *next;
			memcpy(&next, rec + (i + ahead) * sizeof(r), sizeof(next));
			__builtin_prefetch(next);
			__builtin_prefetch((const char *) next + 63);
		}
		memcpy(&r, rec + i * sizeof(r), sizeof(r));
		h = (duk_hobject *) r.object;
		/* Its properties, fetched while the fixed part is compared. */
		if (r.size != 0) __builtin_prefetch(h->props);
		if (memcmp(r.head, &h->props, sizeof(r.head)) != 0 ||
		    r.flags != (duk_uint32_t) (DUK_HEAPHDR_GET_FLAGS_RAW(&h->hdr) >> DUK_HEAPHDR_FLAGS_USER_START)) {
			return 0;
		}
		lumacron__array_length(h, &length, &nonwritable);
		if ((length != r.length) | (nonwritable != r.length_nonwritable)) return 0;
		if (r.size == 0) continue;
		if ((duk_size_t) (end - at) < r.size || memcmp(at, h->props, r.size) != 0) return 0;
		at += r.size;
	}
	return at == end;
}
/* The size of an object's property bytes, and their move to a block of the caller's, so that the caller keeps
   the bytes of many objects in one place and compares them as one. */
duk_size_t LumacronDukPropsSize(duk_context *ctx, void *object) {
	duk_hobject *h = (duk_hobject *) object;
	return DUK_HOBJECT_GET_PROPS(((duk_hthread *) ctx)->heap, h) != NULL ? (duk_size_t) DUK_HOBJECT_P_ALLOC_SIZE(h) : 0;
}
void LumacronDukMoveProps(duk_context *ctx, void *object, void *to) {
	duk_heap *heap = ((duk_hthread *) ctx)->heap;
	duk_hobject *h = (duk_hobject *) object;
	duk_uint8_t *from = DUK_HOBJECT_GET_PROPS(heap, h);
	memcpy(to, from, DUK_HOBJECT_P_ALLOC_SIZE(h));
	DUK_HOBJECT_SET_PROPS(heap, h, (duk_uint8_t *) to);
	DUK_FREE(heap, from);
}
/* The objects reachable from the object at idx through own property values (entry and array parts), accessor
   functions and prototypes, a parent before what it holds: each answers 1 to go into the object, 0 to pass it
   by (seen already, or not to be walked) and -1 to end the walk, which then answers 0. */
static int lumacron__reach(duk_heap *heap, duk_hobject *h, duk_small_uint_t depth, int (*each)(void *, void *),
                           void *udata) {
\tduk_uint_fast32_t j;
\tduk_hobject *proto;
\tint go = each(udata, (void *) h);
\tif (go <= 0) return go == 0;
\tif (depth == 0) return 0;
\tproto = DUK_HOBJECT_GET_PROTOTYPE(heap, h);
\tif (proto != NULL && !lumacron__reach(heap, proto, depth - 1, each, udata)) return 0;
\tif (DUK_HOBJECT_GET_PROPS(heap, h) == NULL) return 1;
\tfor (j = 0; j < DUK_HOBJECT_GET_ENEXT(h); j++) {
\t\tif (DUK_HOBJECT_E_GET_KEY(heap, h, j) == NULL) continue;
\t\tif (DUK_HOBJECT_E_SLOT_IS_ACCESSOR(heap, h, j)) {
\t\t\tduk_hobject *get = DUK_HOBJECT_E_GET_VALUE_GETTER(heap, h, j);
\t\t\tduk_hobject *set = DUK_HOBJECT_E_GET_VALUE_SETTER(heap, h, j);
\t\t\tif (get != NULL && !lumacron__reach(heap, get, depth - 1, each, udata)) return 0;
\t\t\tif (set != NULL && !lumacron__reach(heap, set, depth - 1, each, udata)) return 0;
\t\t} else {
\t\t\tduk_tval *tv = DUK_HOBJECT_E_GET_VALUE_TVAL_PTR(heap, h, j);
\t\t\tif (DUK_TVAL_IS_OBJECT(tv) && !lumacron__reach(heap, DUK_TVAL_GET_OBJECT(tv), depth - 1, each, udata)) return 0;
\t\t}
\t}
\tfor (j = 0; j < DUK_HOBJECT_GET_ASIZE(h); j++) {
\t\tduk_tval *tv = DUK_HOBJECT_A_GET_VALUE_PTR(heap, h, j);
\t\tif (DUK_TVAL_IS_OBJECT(tv) && !lumacron__reach(heap, DUK_TVAL_GET_OBJECT(tv), depth - 1, each, udata)) return 0;
\t}
\treturn 1;
}
/* Walks what the object at idx reaches, at most depth levels down; 0 when the walk was ended or went deeper. */
int LumacronDukReachableObjects(duk_context *ctx, duk_idx_t idx, duk_small_uint_t depth, int (*each)(void *, void *),
                                void *udata) {
\tduk_hthread *thr = (duk_hthread *) ctx;
\treturn lumacron__reach(thr->heap, duk_require_hobject(thr, idx), depth, each, udata);
}
/* Whether the compiled function at idx (a program) only declares: its code makes functions and declares names,
   loads constants and returns, so running it again gives the same global object and calls nothing. */
int LumacronDukDeclaresOnly(duk_context *ctx, duk_idx_t idx) {
\tduk_hthread *thr = (duk_hthread *) ctx;
\tduk_hobject *h = duk_get_hobject(thr, idx);
\tduk_instr_t *p;
\tduk_instr_t *e;
\tif (h == NULL || !DUK_HOBJECT_IS_COMPFUNC(h)) return 0;
\tp = DUK_HCOMPFUNC_GET_CODE_BASE(thr->heap, (duk_hcompfunc *) h);
\te = DUK_HCOMPFUNC_GET_CODE_END(thr->heap, (duk_hcompfunc *) h);
\tfor (; p < e; p++) {
\t\tswitch (DUK_DEC_OP(*p)) {
\t\tcase DUK_OP_CLOSURE:
\t\tcase DUK_OP_DECLVAR_RR:
\t\tcase DUK_OP_DECLVAR_CR:
\t\tcase DUK_OP_DECLVAR_RC:
\t\tcase DUK_OP_DECLVAR_CC:
\t\tcase DUK_OP_LDUNDEF:
\t\tcase DUK_OP_LDCONST:
\t\tcase DUK_OP_LDINT:
\t\tcase DUK_OP_RETREG:
\t\tcase DUK_OP_RETUNDEF:
\t\tcase DUK_OP_RETCONST:
\t\tcase DUK_OP_RETCONSTN:
\t\t\tbreak;
\t\tdefault:
\t\t\treturn 0;
\t\t}
\t}
\treturn 1;
}
")
lumacron_duktape_write(duktape.c "${source}")

# Adds Duktape to a target: the source as C++, optimised even in debug builds (scripts run in every test),
# without warnings (not our code), outside the unity batches and the precompiled header.
function(lumacron_add_duktape target)
  set(src "${LUMACRON_DUKTAPE_DIR}/duktape.c")
  target_sources(${target} PRIVATE "${src}")
  set_source_files_properties("${src}" PROPERTIES LANGUAGE CXX SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON
    COMPILE_OPTIONS "-w;-O2;-Wno-error")
  target_include_directories(${target} PRIVATE "${LUMACRON_DUKTAPE_DIR}")
endfunction()
