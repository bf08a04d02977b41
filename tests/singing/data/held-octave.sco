Score_Info{ Tempo: 0.011609977324263039 }
Instrument_Info { CorvinVoice }
begin
t20 CorvinVoice NoteNumber: 58 Duration: t130 Lyrics: "a"
t200 CorvinVoice NoteNumber: 70 Duration: t130 Lyrics: "a"
end
