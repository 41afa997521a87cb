# The small transitions built from broken_plugin.cpp, for the validator's own
# tests: DEFECT:Name builds Name with DEFECT_<DEFECT> defined, and
# CORRECT:Name:KIND a correct transition of that kind. The Linux build makes
# each one a bundle, the Windows build a DLL.
set(broken_plugins LEAKY:Leaky PROGRAM_LEFT:ProgramLeft CRASHER:Crasher NO_FACTORY:NoFactory
    REFUSER:Refuser UNIT_LEFT:UnitLeft EXIT_IN_DRAW:Exiter STATE_LEFT:StateLeft
    MEMORY_LEAK:MemoryLeak FORKER:Forker BAD_NAME:BadName
    HANG:Hang HANG_IN_RELEASE:HangInRelease BLEND_LEFT:BlendLeft EQUATION_LEFT:EquationLeft ALPHA_FACTORS_LEFT:AlphaFactorsLeft
    POLYGON_LEFT:PolygonLeft TEXTURE_MATRIX_LEFT:TextureMatrixLeft MATRIX_PUSHED:MatrixPushed
    MATRIX_MODE_LEFT:MatrixModeLeft COLOUR_LEFT:ColourLeft TEXENV_LEFT:TexEnvLeft
    CONTEXT_LEFT:ContextLeft SHOWS_NOTHING:ShowsNothing BAD_DECKS:BadDecks
    IGNORES_SIGNALS:IgnoresSignals CHDIR:Chdir UMASK:Umask LOCALE:Locale SLOW_INIT:SlowInit
    INIT_WAITS:InitWaits
    SLOW_FIRST:SlowFirst SLOW_FULL_SIZE:SlowFullSize STRING_OVERRUN:StringOverrun
    DIRTY_OBJECT:DirtyObject HOSTILE_HOST:HostileHost CLOSE_KEEPS:CloseKeeps
    CLOSE_REFUSES:CloseRefuses NEEDS_INIT:NeedsInit RELEASE_FRESH_LEAK:ReleaseFreshLeak
    LOAD_LEAK:LoadLeak NO_PLIST:NoPlist WRONG_PLIST:WrongPlist
    STALE_AFTER_CLOSE:StaleAfterClose ACCEPTS_ANY:AcceptsAny BLOCKS_SIGNALS:BlocksSignals
    CHATTY:Chatty FIXED_FUNCTION_LEFT:FixedFunctionLeft
    # Correct transitions of other kinds, without a defect.
    CORRECT:HostCrossfade:HOST_CROSSFADE CORRECT:OwnBlend:OWN_BLEND CORRECT:Dip:DIP
    CORRECT:Cut:CUT CORRECT:NoGl:NO_GL CORRECT:LevelsCrossfade:LEVELS_CROSSFADE)

# The defects with no Windows DLL: a child process by fork and a blocked
# signal have no Windows counterpart, and a DLL has no bundle folder.
set(broken_plugins_without_dll FORKER BLOCKS_SIGNALS NO_PLIST WRONG_PLIST)
