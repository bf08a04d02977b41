Score_Info{ Tempo: 0.011609977324263039 }
Instrument_Info { CorvinVoice }
begin
t20 CorvinVoice NoteNumber: 64 Duration: t60 Lyrics: "a" Loudness: 0.3
t80 CorvinVoice NoteNumber: 64 Duration: t60 Lyrics: "a" Loudness: 0.6
t140 CorvinVoice NoteNumber: 64 Duration: t60 Lyrics: "a" Loudness: 0.9
end
