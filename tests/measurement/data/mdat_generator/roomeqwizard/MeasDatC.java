// The measurement class writing custom data after its fields (block data,
// then a null); renamed to MeasData in the written bytes.
package roomeqwizard;

import java.io.IOException;
import java.io.ObjectOutputStream;
import java.io.Serializable;

public class MeasDatC implements Serializable {
  private static final long serialVersionUID = 4190357254810447723L;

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

  private void writeObject(ObjectOutputStream out) throws IOException {
    out.defaultWriteObject();
    out.writeInt(7);
    out.writeObject(null);
  }
}
