// The measurement class with boxed frequency fields; the generator renames
// it to MeasData in the written bytes (same length).
package roomeqwizard;

import java.io.Serializable;

public class MeasDatB implements Serializable {
  private static final long serialVersionUID = 4190357254810447722L;

  public Integer dataLength;
  public Double endFreq;
  public Double freqStep;
  public Boolean isLogSpaced;
  public int sampleRate;
  public long sourceFileDate;
  public Double startFreq;
  public float[] rawValues;
  public String shortDesc;
  public float[] splValues;
}
