// Stand-in for the measurement program's measurement class: the fields its
// measurement files carry, with the same names and types.
package roomeqwizard;

import java.io.Serializable;

public class MeasData implements Serializable {
  private static final long serialVersionUID = 4190357254810447721L;

  public int dataLength;
  public double endFreq;
  public double freqStep;
  public boolean isLogSpaced;
  public int sampleRate;
  public long sourceFileDate;
  public double startFreq;
  public float[] rawValues;
  public String shortDesc;
  public float[] splValues;
}
