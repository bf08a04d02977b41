Score_Info{ Tempo: 0.011609977324263039 }
Instrument_Info { CorvinVoice }
begin
t20 CorvinVoice NoteNumber: 60 Duration: t40 Lyrics: "m a"
t60 CorvinVoice NoteNumber: 62 Duration: t50 Lyrics: "l a"
t110 CorvinVoice NoteNumber: 64 Duration: t60 Lyrics: "a"
t170 CorvinVoice NoteNumber: 65 Duration: t45 Lyrics: "n a"
t245 CorvinVoice NoteNumber: 67 Duration: t70 Lyrics: "s a"
t315 CorvinVoice NoteNumber: 69 Duration: t35 Lyrics: "l a"
t350 CorvinVoice NoteNumber: 71 Duration: t86 Lyrics: "m a" VibratoType: "normal"
t436 CorvinVoice NoteNumber: 72 Duration: t60 Lyrics: "a"
end
