// Forward declarations of the engine's classes, so that a header names a
// class of another subsystem without including that subsystem's headers.
#pragma once

class FlatConnection;
class FlatStatement;
class FlatDescriptor;
class FlatFetchDesc;
class FlatSelectDesc;
class FlatUseDesc;
class FlatDataValue;
class FlatResultSetGlobalInfo;
class FlatResultSet;
class FlatResultSetColumn;
class FlatSharedDesc;
class FlatParseTable;
struct FlatCurrentOfCursor;
class FlatCursor;
class FlatFileCursor;
class FlatSharedField;
class FlatIndex;
class FlatIndexKey;
class FlatFileIndex;
class FlatFileIndexKey;
class FlatReferentialIntegrity;
class FlatIndexRange;
class FlatIndexLimit;
class FlatOpStreamGlobalInfo;
